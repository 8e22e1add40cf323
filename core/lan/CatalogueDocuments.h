#pragma once

#include "core/playlists/UserList.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace aurel {

class LanServer;

// The two documents a phone browses the computer by, built afresh on every request on
// the connection thread that asks.

// list.json: {"files": [names], "lists": [playlist names], "pitches": {name: {"hz",
// "conf"}}}, compact. The names are the library's and playlists' files by file name and
// the shared folder's audio files by their path relative to it (a library file wins a
// clash of names), sorted without regard to case. "lists" and "pitches" are left out
// when empty; the pitches come from the measurement cache file as it is on disk.
QByteArray buildFileListJson(const LanServer& server);

// lists.json: {"lists": [{"files": [file names], "name": name}, ...], "ok": true}, the
// audio files of each playlist in its order.
QByteArray buildListsJson(const LanServer& server);

// Hands the window's catalogue to the server: the library's files (in library order,
// listed whether they exist or not), then the songs of each user playlist that still
// exist and are not in the library yet; and each playlist with its existing songs.
// The window calls it on the GUI thread whenever the library or a playlist changes.
void syncShareCatalog(LanServer& server, const QStringList& libraryFiles, const QList<plist::UserList>& userLists);

} // namespace aurel
