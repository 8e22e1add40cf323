#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace aurel {

// What walking the files and folders of one add found.
struct SongWalkResult {
    // Audio files (by name, see isAudio), each once, in the order of the paths given
    // and within a folder in name order, sub-folders walked where they come.
    QStringList songs;
    // Audio files and folders whose names are not valid text in the file-name encoding
    // (UTF-8 here; a GBK name from a Windows archive, for example). Qt turns such a name
    // into text with replacement characters, which no longer names the file, so it can
    // neither be listed, nor played, nor stored in a list file: these are counted so the
    // user can be told instead of the files vanishing without a word.
    int unreadableNames = 0;
    // The walk was cancelled before it ended; songs holds what was found so far.
    bool cancelled = false;
};

// Expands files and folders into the audio files under them: an existing file is taken
// when its name is an audio name; a folder is walked recursively through its entries
// sorted by name, hidden entries left out, each real folder once per walk whatever links
// lead to it (a link back up the tree would otherwise repeat the same songs under ever
// longer paths). Anything else is skipped.
//
// Any thread; it reads only the file system. `cancel` (when given) is tested before
// each entry; `found` (when given) is set to the number of songs found so far as the
// walk goes; `folderDone` (when given) is called on the walking thread after each
// folder has been listed.
SongWalkResult walkSongs(const QStringList& paths, const std::atomic<bool>* cancel = nullptr,
                         std::atomic<int>* found = nullptr, const std::function<void()>& folderDone = {});

// True when `path` was once a file name that is not valid text in the file-name
// encoding: it holds a replacement character and names nothing on disk. For paths that
// arrive as text from outside (a drop, a file dialog).
bool isUnreadableName(const QString& path);

} // namespace aurel
