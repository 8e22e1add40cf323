#pragma once

#include <QString>

#include <initializer_list>
#include <optional>
#include <utility>

namespace aurel {

// The developer switches: the AUREL_* variables of the environment that change how the
// player logs, measures and saves, where it keeps its data and where it shares, for
// looking into a problem, for the tests and for the screenshot probes. They are read
// once, at program start (loadSwitches), into one value; every part reads them through
// switches() and its getters, none from the environment. The README has the table.
//
// Each getter says its variable and how its text reads. A text that does not read as
// the switch wants counts as not given, and then the player does what it does without
// the switch.
//
// A value type: copies are independent, and a value never changes once made.
class DeveloperSwitches {
public:
    // Every switch as the process's environment gives it now.
    static DeveloperSwitches fromEnvironment();
    // The switches that the given variables would make (name and text; a null text
    // leaves the variable unset), read as fromEnvironment reads them; every variable not
    // named is unset. For tests of how a switch's text reads.
    static DeveloperSwitches fromValues(std::initializer_list<std::pair<const char*, const char*>> values);

    // ---- Logging ------------------------------------------------------------------
    // AUREL_FFMPEG_LOG exactly "1": FFmpeg prints its information and warnings too, not
    // only its errors.
    bool ffmpegLogVerbose() const { return ffmpegLogVerbose_; }
    // AUREL_DETECT_LOG set (to anything): the measurement prints its core counts once.
    bool detectLog() const { return detectLog_; }
    // AUREL_ROBUST_DEBUG set (to anything): the segmented detection prints each segment.
    bool robustDebug() const { return robustDebug_; }

    // ---- Measurement --------------------------------------------------------------
    // False when AUREL_USE_OFFSET_EST is exactly "0": the measurements use the
    // pitch detector instead of the offset estimator (TuningService).
    bool offsetEstimator() const { return offsetEstimator_; }
    // AUREL_DEADBAND_CENTS, the pass-through deadband around 432 Hz in cents: the value
    // when the whole text is a decimal number (an optional "+" first, read in the "C"
    // locale whatever the user's) from 0 to 20; 3 when it is unset, empty or anything else.
    double deadbandCents() const { return deadbandCents_; }
    // AUREL_EST_KERNEL exactly "yin": the estimator's calls that do not choose a kernel
    // use YIN instead of the spectral peaks.
    bool yinKernel() const { return yinKernel_; }
    // False when AUREL_EST_MULTIPOINT is exactly "0": a long song is read in one window
    // from its start instead of several spread over it.
    bool multiPointEstimation() const { return multiPointEstimation_; }
    // AUREL_EST_POINTS, the number of those windows: 3 when unset; otherwise the text
    // read as a decimal integer (leading blanks and a sign allowed, reading stops at the
    // first other character, no digits count as 0) and clamped to 1 ... 12.
    int estimationPoints() const { return estimationPoints_; }
    // False when AUREL_EST_RECHECK is exactly "0": a weak spectral estimate is not
    // re-checked with the YIN kernel.
    bool yinRecheck() const { return yinRecheck_; }
    // False when AUREL_ABS_MERGE is exactly "0": the estimate is not merged with the
    // absolute reading of the song's start.
    bool absoluteMerge() const { return absoluteMerge_; }
    // AUREL_YIN_ALLOC set (to anything): every YIN frame allocates its own work buffer
    // (the same numbers; for memory diagnosis).
    bool yinAllocPerFrame() const { return yinAllocPerFrame_; }
    // AUREL_DETECT_THREADS, the worker threads of a segmented detection: the text read
    // as atoi reads it when it is not empty and that is 0 or more; else not given.
    std::optional<int> detectThreads() const { return detectThreads_; }
    // AUREL_PRECISE_WORKERS, the player's precise-measurement workers: the value when the
    // whole text is a decimal 1 ... 8; else not given.
    std::optional<int> preciseWorkers() const { return preciseWorkers_; }

    // ---- Saving -------------------------------------------------------------------
    // AUREL_CONVERT_WORKERS, the batch conversion's workers: the text read as atoi reads
    // it when that is 1 ... 16; else not given.
    std::optional<int> convertWorkers() const { return convertWorkers_; }
    // AUREL_SAVE_NOBYPASS set (to anything): a song already at 432 Hz is saved through
    // the pitch engine too, not copied sample for sample.
    bool saveNoBypass() const { return saveNoBypass_; }
    // AUREL_OUT_READBACK exactly "1": a saved copy also gets the two absolute readings.
    bool outReadback() const { return outReadback_; }

    // ---- Folders and ports --------------------------------------------------------
    // AUREL_DATA_DIR, the data folder in place of the usual one, as a clean path
    // (QDir::cleanPath); empty when unset or empty.
    QString dataDir() const { return dataDir_; }
    // AUREL_LAN_HTTP_PORT and AUREL_LAN_UDP_PORT, the LAN service's ports: the value
    // when the text (blanks around it allowed) is a number from 0 to 65535; else not
    // given.
    std::optional<int> lanHttpPort() const { return lanHttpPort_; }
    std::optional<int> lanUdpPort() const { return lanUdpPort_; }
    // True when either LAN port variable is set at all, to a port or not.
    bool lanPortsSet() const { return lanPortsSet_; }

    bool operator==(const DeveloperSwitches&) const = default;

private:
    friend class DeveloperSwitchesReader;

    bool ffmpegLogVerbose_ = false;
    bool detectLog_ = false;
    bool robustDebug_ = false;
    bool offsetEstimator_ = true;
    double deadbandCents_ = 3.0;
    bool yinKernel_ = false;
    bool multiPointEstimation_ = true;
    int estimationPoints_ = 3;
    bool yinRecheck_ = true;
    bool absoluteMerge_ = true;
    bool yinAllocPerFrame_ = false;
    std::optional<int> detectThreads_;
    std::optional<int> preciseWorkers_;
    std::optional<int> convertWorkers_;
    bool saveNoBypass_ = false;
    bool outReadback_ = false;
    QString dataDir_;
    std::optional<int> lanHttpPort_;
    std::optional<int> lanUdpPort_;
    bool lanPortsSet_ = false;
};

// The process's switches: what loadSwitches() read last, or every switch unset before
// the first load. The one process-wide instance, because the switches are the
// process's own (its environment at start). Any thread; each call returns a copy, so
// a caller in a loop reads it once before the loop.
DeveloperSwitches switches();

// Reads the switches from the environment for the whole process. The program and each
// test program call it at start, after they set their own variables and before any part
// reads a switch; a test changes a switch only through tests/support/ScopedSwitch, which
// calls it again. Any thread.
void loadSwitches();

} // namespace aurel
