#pragma once

namespace aurel {

// FFmpeg prints its own warnings to the terminal (a format "detected only with low
// score", a damaged frame), many of them for files the player then reports in its own
// words. Every program calls this once at start, after loadSwitches() and before it uses
// FFmpeg: FFmpeg then prints errors only. With AUREL_FFMPEG_LOG set to "1"
// (DeveloperSwitches::ffmpegLogVerbose) it keeps its default level (information and
// above), for looking into a file that will not play.
void applyFfmpegLogLevel();

} // namespace aurel
