#pragma once

// Writing one re-tuned, verified copy of a song: measure the source's reference pitch,
// decode it, shift it to 432 Hz with the pitch engine, encode it under a temporary name
// in the output folder, rename it into place, put the lyrics beside it, measure the
// shift the written file really carries and record that in the verification ledger.

#include "core/analysis/TuningService.h"
#include "core/analysis/TuningShift.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace aurel {

class Encoder;
class SaveControl;

// Makes the encoder that writes a save's copy; Encoder::create when empty. The seam
// through which a test puts in a disk that refuses writes.
using EncoderFactory = std::function<std::unique_ptr<Encoder>(const std::string& finalPath)>;

// What one save did. All strings UTF-8.
struct SaveResult {
    bool ok = false;        // a file was written
    std::string outPath;    // the written file
    double landingHz = 0;   // the reference the copy should land on: srcBaseHz x ratio
    double srcBaseHz = 0;   // the measured reference of the source
    double ratio = 1.0;     // the pitch ratio applied
    bool verified = false;  // the read-back measurement confirmed the shift
    double shiftMeas = 0;   // the measured shift of the copy, cents
    double err = 0;         // measured minus set shift, cents (0 when not measured)
    int peaks = 0;          // agreeing measurement windows
    double outHz = 0;       // the copy's reference: srcBaseHz moved by shiftMeas
    double outPeakHz = 0;   // absolute readings of the copy (AUREL_OUT_READBACK=1 only)
    double outYinHz = 0;
    double outYinRatio = 0;
    std::string message;    // the status text for the user
};

// Stateless apart from the process-wide temporary-name counter (OutputFiles); reads the
// switches AUREL_SAVE_NOBYPASS and AUREL_OUT_READBACK (switches()) on each save. save() runs on the caller's thread (the player's save
// thread, batch workers) and may run on several threads at once; it blocks for the
// whole measurement, encode and read-back, seconds to minutes.
class SavePipeline {
public:
    // Writes the copy of `sourcePath` as outputFolder / buildOutputName(stem, extension)
    // (extension with its dot). Bit rates in bit/s, 0 = not given: `bitRate` is the one
    // asked for, `sourceBitRate` the source's own.
    //
    // No file that is not the save's own is changed: the source never, and a file that
    // already has the name only when the verification ledger records it as an earlier
    // copy of this source (then it is replaced, with its sidecar lyric file); otherwise
    // the copy takes the next free name ("x_432Hz (2).flac") and its message says so. A
    // folder that cannot be written fails before the measurement, with the system's
    // reason, and so does one that refuses the copy's bytes later (a full disk: "保存写入失败
    // （No space left on device）"). A failed or cancelled save leaves nothing in the
    // output folder.
    //
    // `control`, when given, counts the save and can cancel it (see SaveControl); it
    // must outlive the call. `known`, when given, is asked for a file estimate of the
    // source made earlier, which the measurement then takes instead of estimating the
    // source again (the result is the same).
    static SaveResult save(const std::string& sourcePath, const std::string& outputFolder,
                           const std::string& stem, const std::string& extension, int64_t bitRate,
                           int64_t sourceBitRate, SaveControl* control = nullptr, const KnownEstimate& known = {});
    // The same save with the output file name given whole instead of built from a stem:
    // the batch converter's way of giving two songs of one batch that would land on one
    // name a name each. `extension` (with its dot) still chooses the bit rate.
    static SaveResult saveNamed(const std::string& sourcePath, const std::string& outputFolder,
                                const std::string& outputName, const std::string& extension, int64_t bitRate,
                                int64_t sourceBitRate, SaveControl* control = nullptr,
                                const EncoderFactory& makeEncoder = {}, const KnownEstimate& known = {});

    // stem + "_432Hz" + extension; no second suffix when the stem already ends in
    // "_432Hz" (exact case). A stem too long for a file name (with the room the
    // temporary name's prefix and a " (n)" of a taken name need, kMaxOutputNameBytes
    // in all) is cut at a whole UTF-8 character; the suffix and extension stay.
    static std::string buildOutputName(const std::string& stem, const std::string& extension);

    // The longest name buildOutputName gives (unless the extension alone is longer):
    // the file system's 255 bytes less the temporary prefix ".tmp_aurel_<pid>_<n>_" (at
    // most 43 bytes) and a " (1000)" that a taken name may get, with a margin.
    static constexpr size_t kMaxOutputNameBytes = 200;
};

namespace detail {

// The bit rate the encoder is opened with: 0 for ".flac" and ".wav" (exactly); else
// the asked rate when above 0 (192000 when above 512000); else the source's when 1 ...
// 512000; else 128000 for ".opus", 160000 for ".ogg", 192000 for the rest.
int saveBitRate(const std::string& extension, int64_t bitRate, int64_t sourceBitRate);

// The read-back check of a written copy against its source.
struct ReadBack {
    ShiftMeasure measure; // the shift the copy really carries (40 s from 25 s on)
    double err = 0;       // measured minus set shift, cents; 0 when nothing was measured
    bool verified = false; // within 5 cents of the set shift, with a spectral match of 0.35
};
// Measures `writtenPath` against `sourcePath` and decides whether it carries the shift
// that was set. Runs on the caller's thread.
ReadBack checkReadBack(const std::string& sourcePath, const std::string& writtenPath, double setShiftCents);

} // namespace detail
} // namespace aurel
