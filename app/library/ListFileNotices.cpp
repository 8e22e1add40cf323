/*
 * Builds the two texts the window shows when list files fail: a status line for files found
 * damaged, and the question put before a quit that would lose unsaved changes. Both make one piece
 * of text per file and join the pieces, with paths in the platform's separators.
 */
#include "app/library/ListFileNotices.h"

#include "app/shell/DarkDialogs.h"

#include <QDir>
#include <QStringList>

namespace aurel {
namespace {

const char* const kDamagedKept = "⚠ 列表文件已损坏：%1（%2），损坏的原文件已另存为 %3";
const char* const kDamagedNotKept = "⚠ 列表文件已损坏：%1（%2），原文件无法另存（%3），在能另存之前不会被覆盖";
const char* const kRecovered = "已读出损坏前的 %1 项";
const char* const kNothingRecovered = "未能读出任何内容，以空列表开始";
const char* const kQuitTitle = "退出";
const char* const kQuitQuestion =
    "以下列表未能写入磁盘，现在退出会丢失尚未保存的改动：\n\n%1\n\n"
    "可以先取消，释放磁盘空间或恢复文件夹的写入权限后再退出。";
const char* const kCancel = "取消";
const char* const kQuitAnyway = "仍要退出";

QString unsavedListsQuestion(const QList<WriteFailure>& refused)
{
    QStringList lines;
    for (const WriteFailure& failure : refused)
        lines.append(QStringLiteral("%1：%2").arg(QDir::toNativeSeparators(failure.path), failure.reason));
    return QString::fromUtf8(kQuitQuestion).arg(lines.join(QLatin1Char('\n')));
}

} // namespace

QString listDamageText(const QList<ListDamage>& damage)
{
    QStringList lines;
    for (const ListDamage& d : damage) {
        // A count of 0 or less gets the wording for an empty start, so "0 items read" is not
        // shown.
        const QString what =
            d.recovered > 0 ? QString::fromUtf8(kRecovered).arg(d.recovered) : QString::fromUtf8(kNothingRecovered);
        const QString file = QDir::toNativeSeparators(d.filePath);
        // An empty keptPath means no copy was made, and %3 then carries the reason instead of a
        // path. Passing the three strings in one arg call keeps a "%1" inside a file name from
        // being replaced.
        lines.append(d.keptPath.isEmpty()
                         ? QString::fromUtf8(kDamagedNotKept).arg(file, what, d.keepFailure)
                         : QString::fromUtf8(kDamagedKept).arg(file, what, QDir::toNativeSeparators(d.keptPath)));
    }
    return lines.join(QStringLiteral("；"));
}

bool askQuitWithUnsavedLists(QWidget* window, const QList<WriteFailure>& refused)
{
    const int given = style::ask(window, QString::fromUtf8(kQuitTitle), unsavedListsQuestion(refused),
                                 {{QString::fromUtf8(kCancel), QMessageBox::RejectRole},
                                  {QString::fromUtf8(kQuitAnyway), QMessageBox::DestructiveRole}});
    // 1 is the second button, counted from 0, so reordering the list above would change which
    // answer quits.
    return given == 1;
}

} // namespace aurel
