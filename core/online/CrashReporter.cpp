#include "core/online/CrashReporter.h"

namespace aurel::crash {

// No handler is set: a crash ends the process the way the system ends it, with no
// record written, so there is never a pending record to upload.
void install() {}

void flushPending() {}

} // namespace aurel::crash
