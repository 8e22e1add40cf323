#pragma once

namespace aurel {

// Names the calling thread for the system's tools (at most 15 bytes are kept), so that
// a debugger or the process's task list tells the program's threads apart. Errors are
// ignored.
void nameCurrentThread(const char* name);

} // namespace aurel
