#pragma once

// Folders that refuse writes, for tests of what a writer does when the disk says no.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <functional>
#include <unistd.h>
#include <vector>

namespace aurel::test {

// One way a folder can refuse a write, and how to take the refusal away again.
struct WriteBlock {
    const char* what;
    // Makes `folder` (which may exist) refuse to have files written into it.
    std::function<bool(const QString& folder)> block;
    // Makes it take files again.
    std::function<bool(const QString& folder)> unblock;
    // Root writes through permission bits: this way does not block for root.
    bool needsNonRoot;
};

inline bool isRoot()
{
    return ::geteuid() == 0;
}

// A regular file where the folder's parent should be (refused for root too), and a
// folder without write permission.
inline const WriteBlock kWriteBlocks[] = {
    {"a regular file stands where the folder's parent should be",
     [](const QString& folder) {
         const QString parent = QFileInfo(folder).absolutePath();
         QDir(parent).removeRecursively();
         QFile file(parent);
         return file.open(QIODevice::WriteOnly) && file.write("in the way") > 0;
     },
     [](const QString& folder) {
         return QFile::remove(QFileInfo(folder).absolutePath()) && QDir().mkpath(folder);
     },
     false},
    {"the folder is read-only",
     [](const QString& folder) {
         return QDir().mkpath(folder)
             && QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
     },
     [](const QString& folder) {
         return QFile::setPermissions(folder,
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
     },
     true},
};

// The ways that block for the user the test runs as: root writes into read-only folders,
// so it gets the regular file only.
inline std::vector<const WriteBlock*> writeBlocksForThisUser()
{
    std::vector<const WriteBlock*> blocks;
    for (const WriteBlock& block : kWriteBlocks) {
        if (!block.needsNonRoot || !isRoot())
            blocks.push_back(&block);
    }
    return blocks;
}

} // namespace aurel::test
