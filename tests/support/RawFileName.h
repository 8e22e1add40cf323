#pragma once

// File names that are not text, as archives made on Windows leave them.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace aurel::test {

// "歌曲" and "文件" in GBK: not UTF-8, so not text in the file-name encoding here.
inline const QByteArray kGbkSongName = QByteArray("\xB8\xE8\xC7\xFA");
inline const QByteArray kGbkFolderName = QByteArray("\xCE\xC4\xBC\xFE");

// Creates an empty file (or a folder) under `folder` by its raw name bytes, through the
// system call, never through text. True when it was created.
inline bool makeRawEntry(const QString& folder, const QByteArray& rawName, bool isFolder = false)
{
    const QByteArray path = QFile::encodeName(folder) + '/' + rawName;
    if (isFolder)
        return ::mkdir(path.constData(), 0755) == 0;
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_EXCL, 0644);
    return fd >= 0 && ::close(fd) == 0;
}

// Entries made by raw name and taken away again by raw name when the list goes. Qt's
// own clean-up of a temporary folder names entries as text, cannot reach these, and
// leaves the whole folder behind: declare the list after the folder it fills.
class RawEntries {
public:
    RawEntries() = default;
    RawEntries(const RawEntries&) = delete;
    RawEntries& operator=(const RawEntries&) = delete;
    ~RawEntries()
    {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            it->second ? ::rmdir(it->first.constData()) : ::unlink(it->first.constData());
    }

    bool make(const QString& folder, const QByteArray& rawName, bool isFolder = false)
    {
        if (!makeRawEntry(folder, rawName, isFolder))
            return false;
        made_.emplace_back(QFile::encodeName(folder) + '/' + rawName, isFolder);
        return true;
    }

private:
    std::vector<std::pair<QByteArray, bool>> made_;
};

} // namespace aurel::test
