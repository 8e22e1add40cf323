#pragma once

namespace aurel {

// The process entry: brings the program up and returns the exit code.
int qMain(int argc, char** argv);

} // namespace aurel
