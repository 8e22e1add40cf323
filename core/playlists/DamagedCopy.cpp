#include "core/playlists/DamagedCopy.h"

#include "core/files/ReplaceFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace aurel {

namespace {

// Enough for years of repeated damage; past it the file is simply not rewritten.
constexpr int kMaxCopies = 99;

void tell(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

QString copyName(const QString& filePath, int n)
{
    return n == 1 ? filePath + QStringLiteral(".bak") : filePath + QStringLiteral(".bak.%1").arg(n);
}

// Either the content is already there, or the name is free and the content was written
// to it in one step. A name that holds other bytes (or cannot be read) is left alone.
enum class Slot { Written, Same, Taken, Failed };

Slot putCopy(const QString& name, const QByteArray& content)
{
    if (QFileInfo::exists(name)) {
        QFile existing(name);
        if (existing.open(QIODevice::ReadOnly) && existing.readAll() == content)
            return Slot::Same;
        return Slot::Taken;
    }
    QDir().mkpath(QFileInfo(name).absolutePath());
    return replaceFile(name, content) ? Slot::Written : Slot::Failed;
}

} // namespace

void DamagedCopy::hold(const QString& filePath, const QByteArray& content, const QString& why)
{
    if (content.isEmpty())
        return;
    filePath_ = filePath;
    content_ = content;
    keptPath_.clear();
    tell(QStringLiteral("[lists] %1: %2; a copy of the file as read (%3) is kept before it is next written")
             .arg(QDir::toNativeSeparators(filePath), why, QFileInfo(copyName(filePath, 1)).fileName()));
}

bool DamagedCopy::keepBeforeRewrite()
{
    if (content_.isEmpty())
        return true;
    for (int n = 1; n <= kMaxCopies; ++n) {
        const QString name = copyName(filePath_, n);
        switch (putCopy(name, content_)) {
        case Slot::Written:
            tell(QStringLiteral("[lists] kept the damaged list as %1").arg(QDir::toNativeSeparators(name)));
            [[fallthrough]];
        case Slot::Same:
            keptPath_ = name;
            content_.clear();
            return true;
        case Slot::Taken:
            continue;
        case Slot::Failed:
            break;
        }
        break;
    }
    tell(QStringLiteral("[lists] could not keep a copy of %1; the file is left as it is")
             .arg(QDir::toNativeSeparators(filePath_)));
    return false;
}

} // namespace aurel
