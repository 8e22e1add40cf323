#pragma once

#include "core/library/FailedSongList.h"
#include "core/library/LibraryFiles.h"
#include "core/playlists/Store.h"

#include <QString>

#include <utility>

namespace aurel {

// The lists the user keeps and the library panel shows: the library and the play queue
// (LibraryFiles: "library.json", "queue.json"), the failed-song list (FailedSongList,
// setting "hardSongs") and the user playlists (plist::Store, "playlists.json"). The
// program's set is the Application's; tests make their own.
//
// The playlists are read when the set is made. The library files and the failed-song
// list are read by the library panel when it is built over the set, after it has set
// the files' write-failure handler: moving an old settings value to its file is a
// write, and its refusal is the panel's to tell.
//
// GUI thread only, as each of the lists is.
struct LibraryStores {
    explicit LibraryStores(QString playlistsFile = plist::Store::defaultFilePath())
        : playlists(std::move(playlistsFile))
    {
    }
    LibraryStores(const LibraryStores&) = delete;
    LibraryStores& operator=(const LibraryStores&) = delete;

    LibraryFiles files;
    FailedSongList failedSongs;
    plist::Store playlists;
};

} // namespace aurel
