#pragma once

#include <QString>
#include <QStringList>

namespace aurel {

// The extra folder the user shares beside the library.

// The canonical path of the regular file that `name` (relative, "/" allowed) names
// inside `folder`, or empty. Whatever the name holds ("..", a symbolic link, an
// absolute path after decoding), the file's canonical path must lie inside the
// folder's canonical path; "/" as the folder holds every file.
QString resolveSharedName(const QString& folder, const QString& name);

// The audio files below `folder`, named by their path relative to it ("a.mp3",
// "Live/b.flac"), each of which resolveSharedName serves. Folders reached through a
// symbolic link are not entered. The walk ends after kMaxListedFiles names, kMaxVisited
// entries or kMaxWalkMs milliseconds, so a share such as a whole disk answers in time;
// the names found until then are listed.
QStringList listSharedAudio(const QString& folder);

constexpr int kMaxListedFiles = 20000;
constexpr int kMaxVisited = 200000;
constexpr int kMaxWalkMs = 3000;

} // namespace aurel
