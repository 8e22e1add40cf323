#pragma once

#include <QByteArray>
#include <QString>

namespace aurel {

// Replaces the file at `path` by `content` in one step (QSaveFile: a temporary file in
// the same folder, renamed over the old one). True only when every byte reached the
// temporary file and the rename succeeded; otherwise the old file stays as it was and
// no temporary file is left behind, and *why (when given) holds the system's reason.
// Does not create the folder.
//
// The buffer is flushed and checked before the commit: Qt 6.4's QSaveFile::commit
// ignores a write error that happens while closing (a disk that fills up, a file size
// limit) and renames the cut-off file over the old one.
//
// A symbolic link at `path` is followed: QSaveFile replaces the file it points to. With
// LinkAtPath::Refuse a link is never written through: the call returns false and
// changes nothing (for files in folders other programs and users also put files into).
//
// Any thread, as long as no two writers share a path.
enum class LinkAtPath { Follow, Refuse };
bool replaceFile(const QString& path, const QByteArray& content, LinkAtPath links = LinkAtPath::Follow,
                 QString* why = nullptr);

} // namespace aurel
