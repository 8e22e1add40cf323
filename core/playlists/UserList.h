#pragma once

#include <QString>
#include <QStringList>

namespace aurel::plist {

// One of the user's named playlists ("歌单").
struct UserList {
    // A random UUID in its 36-character form without braces, given at creation and
    // never changed; the tabs, menus and the LAN catalogue name the playlist by it.
    QString id;
    // Never empty, trimmed. Unique among the playlists only at the moment of creation:
    // a rename may repeat another playlist's name.
    QString name;
    // Absolute song paths in the user's order; no empty entry and no repeat.
    QStringList songs;
};

} // namespace aurel::plist
