#pragma once

#include <QString>

namespace aurel {

// The extra folder the LAN service shares at start, beside the library and the
// playlists: the folder the user last chose (the setting "shareDir", an absolute path as
// text) while it still exists; otherwise the home folder's "Music" when that exists.
// Without either it is empty and no extra folder is shared until the user picks one:
// the home folder itself holds far more than music (documents, keys, mail) and is never
// offered to the network unasked. Reads the settings and the file system on each call;
// GUI thread.
QString initialShareDir();

} // namespace aurel
