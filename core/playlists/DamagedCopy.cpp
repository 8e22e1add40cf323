#include "core/playlists/DamagedCopy.h"

#include "core/files/MakeFolder.h"
#include "core/files/ReplaceFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace aurel {

namespace {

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

// The numbers of the copies beside the file, lowest first: 1 for "<file>.bak", n for
// "<file>.bak.<n>" (n of 2 or more, digits only). Other names are not copies.
std::vector<int> copyNumbers(const QString& filePath)
{
    const QFileInfo file(filePath);
    const QString bak = file.fileName() + QStringLiteral(".bak");
    std::vector<int> numbers;
    const QStringList names =
        QDir(file.absolutePath()).entryList({bak + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (name == bak) {
            numbers.push_back(1);
            continue;
        }
        if (!name.startsWith(bak + QLatin1Char('.')))
            continue;
        const QString digits = name.mid(bak.size() + 1);
        bool isNumber = false;
        const int n = digits.toInt(&isNumber);
        if (isNumber && n >= 2 && digits == QString::number(n))
            numbers.push_back(n);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

bool holds(const QString& name, const QByteArray& content)
{
    QFile existing(name);
    return existing.open(QIODevice::ReadOnly) && existing.size() == content.size() && existing.readAll() == content;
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

bool DamagedCopy::keepBeforeRewrite(WriteFailure* failure)
{
    if (content_.isEmpty())
        return true;
    const std::vector<int> numbers = copyNumbers(filePath_);
    for (const int n : numbers) {
        if (holds(copyName(filePath_, n), content_)) {
            keptPath_ = copyName(filePath_, n);
            content_.clear();
            return true;
        }
    }

    const int next = numbers.empty() ? 1 : numbers.back() + 1;
    const QString name = copyName(filePath_, next);
    QString why;
    if (!makeFolder(QFileInfo(name).absolutePath(), &why) || !replaceFile(name, content_, LinkAtPath::Follow, &why)) {
        tell(QStringLiteral("[lists] could not keep a copy of %1 (%2); the file is left as it is")
                 .arg(QDir::toNativeSeparators(filePath_), why));
        if (failure)
            *failure = {name, why};
        return false;
    }
    tell(QStringLiteral("[lists] kept the damaged list as %1").arg(QDir::toNativeSeparators(name)));
    keptPath_ = name;
    content_.clear();

    // The new copy is one of the kept ones; the oldest beyond them go.
    const qsizetype drop = qsizetype(numbers.size()) + 1 - kKeptCopies;
    int dropped = 0;
    for (qsizetype i = 0; i < drop; ++i)
        dropped += QFile::remove(copyName(filePath_, numbers[size_t(i)])) ? 1 : 0;
    if (dropped > 0)
        tell(QStringLiteral("[lists] removed the %1 oldest copies of %2; the newest %3 are kept")
                 .arg(dropped)
                 .arg(QDir::toNativeSeparators(filePath_))
                 .arg(kKeptCopies));
    return true;
}

ListDamage DamagedCopy::keepDamaged(int recovered)
{
    ListDamage damage;
    damage.filePath = filePath_;
    damage.recovered = recovered;
    WriteFailure failure;
    if (keepBeforeRewrite(&failure))
        damage.keptPath = keptPath_;
    else
        damage.keepFailure = failure.reason;
    return damage;
}

bool DamagedCopy::rewrite(const QString& filePath, const QByteArray& content, WriteFailure* failure)
{
    QString why;
    const QString folder = QFileInfo(filePath).absolutePath();
    if (!makeFolder(folder, &why)) {
        if (failure)
            *failure = {folder, why};
        return false;
    }
    if (!keepBeforeRewrite(failure))
        return false;
    if (!replaceFile(filePath, content, LinkAtPath::Follow, &why)) {
        if (failure)
            *failure = {filePath, why};
        return false;
    }
    return true;
}

} // namespace aurel
