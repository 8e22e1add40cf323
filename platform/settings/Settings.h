#pragma once

#include <QSettings>

#include <memory>

namespace aurel {

// The program's settings store: one INI file in the user's configuration folder,
// $XDG_CONFIG_HOME/AurelPlayer/AurelPlayer.ini (~/.config/... when the variable is not
// set), organisation and application "AurelPlayer". It stands in for the registry key
// HKEY_CURRENT_USER\Software\AurelPlayer, so every value the player keeps between runs
// (per-song marks, the failed-song list, window and lyrics choices, the share folder,
// service addresses) is read and written through an object from here. Nothing else in
// the program constructs a QSettings: a default-constructed or registry-path QSettings
// would open a different file, and a value written there would never be read back.
//
// Objects on the same file within one process share Qt's cache, so a value set through
// one is seen by every other at once; the file itself is written when an object is
// destroyed or sync()ed. Create one where it is needed and let it go out of scope
// (GUI thread, or any thread that owns the object it created).
//
// Qt fixes the configuration folder at the first settings object of the process: set
// XDG_CONFIG_HOME (tests do, to isolate themselves) before the first call.
std::unique_ptr<QSettings> openSettings();

} // namespace aurel
