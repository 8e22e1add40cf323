#pragma once

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>

namespace aurel {

// Removes from `folder` (UTF-8; not its subfolders) every regular file of this user whose
// name `ours` accepts and that nothing has written to for longer than `maxAge`: what a
// killed run of the program left behind. Links, folders, other users' files and files
// written to recently (by a run still going) stay. Returns the number removed. Once
// `stop` is requested no further entry is looked at.
//
// Any thread; it may block on a slow folder, so the program runs it off the GUI thread.
int removeStaleFiles(const std::string& folder, const std::function<bool(const std::string& name)>& ours,
                     std::chrono::seconds maxAge, std::stop_token stop = {});

// True when `name` has the exact form of a file this program keeps in the private
// temporary folder: a TemporaryFile ("aurel_", "aureld_" or "aurele_", 16 lower-case
// hexadecimal digits, an extension of at most 8 bytes) or a measurement segment
// ("aurel_seg_<hash>_<index>_<clock>_<pid>.wav").
bool isPrivateTemporaryName(const std::string& name);

} // namespace aurel
