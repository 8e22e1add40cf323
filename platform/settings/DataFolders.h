#pragma once

#include <QString>

namespace aurel {

// The system's folders for a program's files on this machine. Every function reads the
// environment on each call (nothing is cached), so a process that sets APPDATA or
// LOCALAPPDATA early, as a probe run or a test does, moves every later reader and
// writer along with it. Safe on any thread. No function creates a folder. The player's
// own data folder under them is core/config/DataFolder's dataDir().

// The user's roaming application data folder (what %APPDATA% is on Windows):
// $APPDATA when set and not empty, else the XDG data home ($XDG_DATA_HOME, or
// ~/.local/share), as QStandardPaths::GenericDataLocation gives it.
QString roamingDataDir();

// The user's machine-local application data folder (%LOCALAPPDATA% on Windows):
// $LOCALAPPDATA when set and not empty, else $XDG_STATE_HOME when it is an absolute
// path, else ~/.local/state. Files that must not follow the user to another machine,
// such as the pending crash record, go under it (plus "/AurelPlayer").
QString localDataDir();

} // namespace aurel
