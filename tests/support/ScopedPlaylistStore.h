#pragma once

#include "core/playlists/Store.h"

#include <QList>
#include <QString>

namespace aurel::test {

// Puts the program's playlist store (plist::Store::instance(), one per process, bound
// to a file at its first use) on `file` until the end of the scope, loaded from it
// (none there: no playlists); then puts back the file and the playlists it had. A
// test that makes or shows playlists through the program's store uses one, so that it
// neither writes into the file another test reads nor finds what an earlier test of
// the same program wrote. Scopes nest. GUI thread only, as the store is.
class ScopedPlaylistStore {
public:
    explicit ScopedPlaylistStore(const QString& file)
        : store_(plist::Store::instance())
        , oldFile_(store_.filePath)
        , oldLists_(store_.lists)
    {
        store_.filePath = file;
        store_.load();
    }
    ~ScopedPlaylistStore()
    {
        store_.filePath = oldFile_;
        store_.lists = oldLists_;
    }
    ScopedPlaylistStore(const ScopedPlaylistStore&) = delete;
    ScopedPlaylistStore& operator=(const ScopedPlaylistStore&) = delete;

private:
    plist::Store& store_;
    QString oldFile_;
    QList<plist::UserList> oldLists_;
};

} // namespace aurel::test
