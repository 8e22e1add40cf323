#pragma once

#include <QString>

namespace aurel {

// Where the player keeps its files on this machine. Every function reads the
// environment on each call (nothing is cached), so a process that sets APPDATA or
// AUREL_DATA_DIR early, as a probe run or a test does, moves every later reader and
// writer along with it. Safe on any thread. No function creates a folder except
// makeDataDir().

// The user's roaming application data folder (what %APPDATA% is on Windows):
// $APPDATA when set and not empty, else the XDG data home ($XDG_DATA_HOME, or
// ~/.local/share), as QStandardPaths::GenericDataLocation gives it.
QString roamingDataDir();

// The user's machine-local application data folder (%LOCALAPPDATA% on Windows):
// $LOCALAPPDATA when set and not empty, else $XDG_STATE_HOME when it is an absolute
// path, else ~/.local/state. Files that must not follow the user to another machine,
// such as the pending crash record, go under it (plus "/AurelPlayer").
QString localDataDir();

// The data directory: $AUREL_DATA_DIR when set and not empty, else roamingDataDir()
// followed by "/AurelPlayer".
//
// The one rule for data files: every file the player reads or writes as data lives
// here, readers and writers alike, and nowhere else:
//   - the measurement cache "detect_cache_v5.json" and the failure list
//     "detect_failed.json" (also read for the LAN catalogue's pitches and the pitch
//     labels of the library);
//   - the library and play-queue files of the library panel;
//   - the user playlists "playlists.json";
//   - the verification ledger "save_verify.log", both its writer and its reader;
//   - the lyrics cache, in the sub-folder "lyrics".
// On Windows these were found in three ways (the settings file's folder, the home
// folder's AppData/Roaming, %APPDATA%) that name one folder there. On Linux they would
// name three different folders, so that a file written by one part would never be read
// by another; hence every data file resolves through this function. The settings file
// is not a data file: it stays where openSettings() puts it.
QString dataDir();

// dataDir() followed by "/" and fileName. Does not create the folder.
QString dataFilePath(const QString& fileName);

// Creates dataDir() with every missing parent. True when the folder exists afterwards;
// writers call it before writing and treat false as a failed write.
bool makeDataDir();

} // namespace aurel
