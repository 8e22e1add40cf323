#pragma once

#include <QString>

namespace aurel {

// Why a file of the user's own could not be written: the file (or the folder it was to
// go into) and the system's words for it.
struct WriteFailure {
    QString path;
    QString reason;
};

// Tells the user about a failed write of one file once per cause, and remembers that
// the file on disk is behind what memory holds. The list files are rewritten whole at
// every change, so a change made while the disk refuses is not lost as long as the
// program keeps it and writes again: at the next change, or at quit (pending()).
//
// The same failure (same path, same reason) is told once; a different one is told
// again; after a write that succeeds, the next failure is told again.
//
// Not thread-safe: one per file, on the thread of the file's owner.
class WriteFailureLatch {
public:
    // The write failed. True when the user has not been told of this failure yet; it is
    // then also said on standard error.
    bool failed(const WriteFailure& failure);
    // The write succeeded: the file holds what memory holds.
    void succeeded();
    // The last write failed: the file on disk lacks changes that memory holds.
    bool pending() const { return pending_; }
    // While pending: the failure of the last write (the file and the system's reason).
    const WriteFailure& lastFailure() const { return told_; }

private:
    bool pending_ = false;
    // The failure last told, cleared by a success.
    WriteFailure told_;
};

} // namespace aurel
