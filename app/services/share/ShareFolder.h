#pragma once

#include <QString>

namespace aurel {

// The folder the LAN service shares at start: the folder the user last chose (the
// setting "shareDir", an absolute path as text) while it still exists; otherwise the home
// folder's "Music" when that exists, else the home folder itself. Reads the settings
// and the file system on each call; GUI thread.
QString initialShareDir();

} // namespace aurel
