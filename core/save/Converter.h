#pragma once

// Batch conversion: re-tuned, verified copies of a list of songs written into one
// folder, each through the save pipeline exactly as a single save, on a pool of worker
// threads sized to the machine's fast cores, with a brake while music plays.

#include "core/save/SaveControl.h"
#include "core/save/SavePipeline.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace aurel {

// The number of fast cores conversion plans with: the median of three calibrations (a
// result of 0 or less counts as 1), measured once per process on first use. At least 1.
int ConvertFastCores();

// The number of conversion workers, 1 ... 16: the switch AUREL_CONVERT_WORKERS when it
// reads as 1 ... 16 (DeveloperSwitches::convertWorkers), else the fast cores less a
// reserve for the player and the desktop, at most 8 (the cores are calibrated once per
// process, on first use).
int ConvertWorkers();

class Converter {
public:
    // What became of one file of a batch. All strings UTF-8.
    struct ItemResult {
        bool ok = false;       // a copy was written
        std::string src;       // the input path exactly as it stood in the list
        std::string out;       // the written file
        double landingHz = 0;  // the reference the copy should land on
        double outHz = 0;      // the copy's measured reference (0: not measured)
        std::string message;   // the status text for the user
    };

    // `done` counts finished files, this one included, in the order they finished;
    // `index` is the file's position in the list, from 1.
    using ItemCallback = std::function<void(int done, int total, const ItemResult& item)>;
    using StartCallback = std::function<void(int index, int total, const std::string& path)>;
    // The work on one file: a re-tuned copy of `source` written as outDir / outputName.
    // SavePipeline::saveNamed unless a caller puts its own (tests observe the pool
    // through it). May run on several threads at once.
    using SaveFunction = std::function<SaveResult(const std::string& source, const std::string& outDir,
                                                  const std::string& outputName, const std::string& extension,
                                                  int64_t bitrate)>;

    // Converts every file of `files` into `outDir` (created when missing) and returns
    // when no conversion runs any more. `format` is an extension with its dot (used as
    // it stands) or "同原格式", "same", ".same" for the source's own format (one of the
    // formats the encoders keep, else ".wav"). The copy of "dir/x.mp3" is named
    // "x_432Hz" + extension; a file whose name an earlier file of the list already
    // takes is written as "x_432Hz (2)" + extension (then " (3)" ...) and its message
    // says so. `bitrate` in bit/s goes to the pipeline unchanged (0: by the format).
    //
    // Files are taken in list order by up to ConvertWorkers() threads (the calling
    // thread alone for one worker or one file); while a playback stream runs, at most
    // two of them convert at once. Both callbacks may be empty; they run on the worker
    // threads, one at a time under one mutex, and must not block for long. A file whose
    // conversion throws is reported failed with the exception's text; the batch goes on.
    //
    // `stop`, when given and set, keeps every worker from taking a further file: the
    // files in progress finish and are reported, the rest are neither started nor
    // reported. `control`, when given, is passed to every save of the pipeline: once
    // cancelled, the files in progress stop too and no further file is taken (the
    // program quits). `known`, when given, goes to every save of the pipeline: a song the
    // player has measured is then not estimated again (see SavePipeline::save); it is
    // called on the worker threads, several at once.
    static void runBatch(const std::vector<std::string>& files, const std::string& outDir,
                         const std::string& format, const ItemCallback& onItem, const StartCallback& onStart,
                         long bitrate, const std::atomic<bool>* stop = nullptr, const SaveFunction& save = {},
                         SaveControl* control = nullptr, const KnownEstimate& known = {});
};

namespace detail {

// The cores kept free of conversion: 2 up to 7 fast cores, a quarter of them from 8 on.
int convertReserve(int fastCores);
// The worker count for `fastCores` fast cores: fastCores - reserve, at most 8, at least 1.
int convertWorkerCount(int fastCores);

} // namespace detail
} // namespace aurel
