#pragma once

#include <string>

namespace aurel {

// Why a song could not be opened, so that each failure can say what it is.
enum class OpenFailure {
    None,           // opened
    NotFound,       // no such file (also a link to nothing)
    NoPermission,   // the file or a folder on its way may not be read
    NotRegularFile, // a folder, a device, a FIFO, or a link that loops
    Empty,          // zero bytes
    Undecodable,    // a file FFmpeg cannot decode (encrypted, damaged, not audio)
};

// What keeps `path` from being read as a song before FFmpeg sees it, or None when it is
// a regular, non-empty file this process may read. Never blocks (a FIFO is not opened).
OpenFailure sourceFileProblem(const std::string& path);

} // namespace aurel
