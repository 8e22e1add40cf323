#pragma once

#include <string>

namespace aurel {

// What one save reports to the verification ledger: the read-back measurement of the
// written copy and where it came from and went.
struct VerifyLedgerRecord {
    double shiftMeas = 0;  // measured shift of the copy, cents
    double setShift = 0;   // shift the save applied, cents
    double err = 0;        // measured minus set, cents
    int peaks = 0;         // agreeing measurement windows
    double correlation = 0;
    int windows = 0;       // measurement windows used
    double spreadCents = 0;
    bool verified = false;
    bool measured = false; // the read-back measurement succeeded
    double srcBaseHz = 0;  // measured reference of the source
    double ratio = 1.0;    // pitch ratio applied
    bool direct = false;   // the source was taken as already at 432 Hz
    double outHz = 0;
    double outPeakHz = 0;
    double outYinHz = 0;
    double outYinRatio = 0;
    std::string sourcePath; // UTF-8
    std::string outputPath; // UTF-8
};

// The verification ledger "save_verify.log": one text line per save that wrote a file.
// The player reads it back to treat verified copies as already re-tuned, so its markers
// (" verified=", " sm=", " src=", " out=", " outhz=") are a file format.
//
// Saves run on several threads at once (the save thread, batch workers); every append
// takes one process-wide lock, so lines are whole and never interleave.
class VerifyLedger {
public:
    // "save_verify.log" in the data folder (where the measurement cache reads it).
    static std::string path();

    // Appends the record's line. False (and nothing written) when the data folder cannot
    // be made, the file cannot be opened or written, or a path holds a line break: a
    // crafted file name must not be able to add a line of its own.
    static bool append(const VerifyLedgerRecord& record);

    // The line for `record` with the output's size-and-time stamp `stamp`, "\n" included.
    static std::string formatLine(const VerifyLedgerRecord& record, const std::string& stamp);

    // The output's size-and-time stamp (fileSizeMtime); empty when the file cannot be
    // examined or is empty.
    static std::string outputStamp(const std::string& pathUtf8);

    // True when a line records `outputPath` as a copy of `sourcePath` (both exactly as the
    // save gave them) and the file there still has the stamp recorded: an earlier copy of
    // this source that a new save of it may replace. Reads the whole ledger; takes the
    // ledger lock, so a line being appended is either read whole or not at all.
    static bool recordsCopy(const std::string& sourcePath, const std::string& outputPath);
};

} // namespace aurel
