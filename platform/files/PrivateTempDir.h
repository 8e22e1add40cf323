#pragma once

#include <string>

namespace aurel {

// A folder under the system temporary folder that only this user can enter
// ("aurel-<uid>", mode 0700). Created on first use; an existing entry of that name is
// used only when it is a real folder (not a link) owned by this user with no access for
// others. Returns the path in UTF-8, or an empty string when no such folder can be had.
//
// The system temporary folder is shared by every user on Linux: temporary copies of the
// user's songs belong in here, not beside other users' files.
std::string privateTempDir();

} // namespace aurel
