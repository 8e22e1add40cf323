#pragma once

#include <QString>

namespace aurel::crash {

// The pending crash file: "crash_pending.txt" in the folder "AurelPlayer" of the local
// data folder (localDataDir()), as the environment names it now.
QString pendingPath();

// Records how the process dies, for the next start to upload: a fatal signal or
// std::terminate appends one line (kind, code, address; see installCrashHandlers) to
// pendingPath(), whose folder is created here. The path is fixed now, for the life of
// the process. The first call of the process entry, before any other object or thread
// exists.
void install();

// Uploads what an earlier run left in pendingPath() to the crash service ("crashBase"):
// one GET of base + "/crash?ver=<kProgramVersion>&dev=<machine>&err=<record>&platform=desktop"
// for each of the first five records, every value percent-encoded as UTF-8 (all but
// A-Z a-z 0-9 - . _ ~). The file is deleted as soon as it has been read, so a record is
// sent once, whatever becomes of its request; answers and failures are not examined.
// Only lines of the record form are sent, so nothing else that a file of that name might
// hold ever leaves the machine. Without a crash service set nothing is read or sent and
// the file stays. GUI thread, some seconds after start.
void flushPending();

} // namespace aurel::crash
