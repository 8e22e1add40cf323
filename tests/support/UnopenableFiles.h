#pragma once

// Songs that cannot be opened, one of each kind the player tells apart, for the tests of
// the decoder, the play thread and the save to share.

#include "core/audio/SourceFile.h"

#include <string>
#include <vector>

namespace aurel::test {

struct UnopenableFile {
    const char* name;   // what it is, for the test's trace
    std::string path;
    OpenFailure reason; // what the decoder must say
};

// Makes the files in `folder` (which must exist) and returns them: a name that is not
// there, a link to nothing, a folder, a link loop, an empty file, a file without read
// permission (left out when this process runs as root, which reads anything) and a
// file of bytes that are no audio at all.
std::vector<UnopenableFile> makeUnopenableFiles(const std::string& folder);

} // namespace aurel::test
