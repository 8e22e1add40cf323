#pragma once

#include <string>

namespace aurel {

// FFmpeg prints its own warnings to the terminal (a format "detected only with low
// score", a damaged frame), many of them for files the player then reports in its own
// words. Every program calls this once at start, after loadSwitches() and before it uses
// FFmpeg: FFmpeg then prints errors only, a run of the same line as one line and a note
// of how often it came ("Last message repeated N times"), and for each opened file that
// reads under an FfmpegLogBudget at most kLinesPerFile lines. With AUREL_FFMPEG_LOG set
// to "1" (DeveloperSwitches::ffmpegLogVerbose) it keeps its default level (information
// and above) and prints every line, for looking into a file that will not play.
void applyFfmpegLogLevel();

// Bounds what FFmpeg prints while one opened file is read: one damaged MP3 makes its
// decoder complain about every frame ("Header missing"), thousands of lines that bury
// everything else on the terminal. The reader of a file holds one budget from the open
// to the close of the file, and a Scope around every FFmpeg call it makes for the file.
// At most kLinesPerFile lines are printed, and no line right after the same line; the
// rest is held back and counted, and the budget's end prints one line
// "… N more FFmpeg messages for <file> (AUREL_FFMPEG_LOG=1 prints them all)" when any was.
//
// A budget is used by the thread that reads its file, one thread at a time, as the
// reader is: only that thread's FFmpeg lines count against it, and FFmpeg's own threads
// inherit none. Lines of a thread without a Scope are printed as before, repeats folded.
// Without applyFfmpegLogLevel's quiet mode (AUREL_FFMPEG_LOG=1) a budget holds nothing back.
class FfmpegLogBudget {
public:
    static constexpr int kLinesPerFile = 4;

    // `file` names the file in the summary line.
    explicit FfmpegLogBudget(std::string file);
    // Prints the summary line, when lines were held back. No Scope of it may be alive.
    ~FfmpegLogBudget();
    FfmpegLogBudget(const FfmpegLogBudget&) = delete;
    FfmpegLogBudget& operator=(const FfmpegLogBudget&) = delete;

    // While it lives, the calling thread's FFmpeg lines count against `budget` (null:
    // against none). Scopes nest; the outer one counts again after the inner one ends.
    class Scope {
    public:
        explicit Scope(FfmpegLogBudget* budget);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        FfmpegLogBudget* outer;
    };

    // Whether the line that starts with `text` (formatted, with FFmpeg's prefix) is
    // printed; counts it either way. Called by the log callback on the reading thread.
    bool admit(const char* text);

private:
    std::string file;
    // Touched by the reading thread only (through admit) and by the destructor.
    std::string lastPrinted; // the line last printed, to know a repeat of it
    int printed = 0;
    long long heldBack = 0; // lines not printed
};

} // namespace aurel
