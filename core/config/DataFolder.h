#pragma once

#include <QString>

namespace aurel {

// The data directory: the switch AUREL_DATA_DIR (switches().dataDir()) when given, else
// roamingDataDir() (platform/settings/DataFolders) followed by "/AurelPlayer". Each
// call asks again, nothing is cached: a later change of APPDATA, as a probe run makes,
// or of the loaded switches, as a test makes, moves every later reader and writer along
// with it. Safe on any thread. No function here creates a folder except makeDataDir().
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
