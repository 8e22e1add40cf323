#include "core/audio/FfmpegLog.h"

#include "core/config/DeveloperSwitches.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>

namespace aurel {
namespace {

// The budget the calling thread's FFmpeg lines count against; set by Scope.
thread_local FfmpegLogBudget* currentBudget = nullptr;
// Where the calling thread is within a line FFmpeg prints in pieces (a message without
// "\n" continues on the next call): at its start, and whether the line is printed.
thread_local int atLineStart = 1;
thread_local bool lineAdmitted = true;

// A line longer than this is compared by its start only.
constexpr int kLineBytes = 1024;

// Installed in quiet mode. FFmpeg calls it on whichever thread logs, also its own;
// av_log_default_callback takes FFmpeg's lock and folds repeats.
void boundedCallback(void* avcl, int level, const char* fmt, va_list vl)
{
    // The default callback's own test, made first so that a line below the level is
    // neither printed nor counted.
    if (level >= 0 && (level & 0xff) > av_log_get_level())
        return;
    FfmpegLogBudget* budget = currentBudget;
    if (!budget) {
        av_log_default_callback(avcl, level, fmt, vl);
        return;
    }
    char line[kLineBytes];
    const bool starts = atLineStart != 0;
    va_list copy;
    va_copy(copy, vl);
    av_log_format_line2(avcl, level, fmt, copy, line, sizeof line, &atLineStart);
    va_end(copy);
    if (starts)
        lineAdmitted = budget->admit(line);
    if (lineAdmitted)
        av_log_default_callback(avcl, level, fmt, vl);
}

// One line through FFmpeg's own printer: after a pending repeat note, sanitised as
// FFmpeg's lines are.
void printLine(const char* fmt, ...)
{
    va_list vl;
    va_start(vl, fmt);
    av_log_default_callback(nullptr, AV_LOG_ERROR, fmt, vl);
    va_end(vl);
}

} // namespace

void applyFfmpegLogLevel()
{
    if (switches().ffmpegLogVerbose()) {
        av_log_set_level(AV_LOG_INFO);
        av_log_set_flags(0);
        av_log_set_callback(av_log_default_callback);
        return;
    }
    av_log_set_level(AV_LOG_ERROR);
    av_log_set_flags(AV_LOG_SKIP_REPEATED);
    av_log_set_callback(boundedCallback);
}

FfmpegLogBudget::FfmpegLogBudget(std::string file) : file(std::move(file)) {}

FfmpegLogBudget::~FfmpegLogBudget()
{
    if (heldBack > 0)
        printLine("… %lld more FFmpeg messages for %s (AUREL_FFMPEG_LOG=1 prints them all)\n", heldBack,
                  file.c_str());
}

bool FfmpegLogBudget::admit(const char* text)
{
    // A repeat is held back here rather than left to FFmpeg's folding, which compares
    // with the last line of any thread: two files read at once would interleave their
    // lines and fold none.
    if (printed < kLinesPerFile && !(printed > 0 && lastPrinted == text)) {
        lastPrinted = text;
        ++printed;
        return true;
    }
    ++heldBack;
    return false;
}

FfmpegLogBudget::Scope::Scope(FfmpegLogBudget* budget) : outer(currentBudget)
{
    currentBudget = budget;
}

FfmpegLogBudget::Scope::~Scope()
{
    currentBudget = outer;
}

} // namespace aurel
