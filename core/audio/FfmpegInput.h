#pragma once

// Opening local files for FFmpeg's demuxers: the one way every reader of the player
// (decoder, pitch detector, encoder's source, lyrics tags) hands a path to FFmpeg.

#include "platform/audio/FfmpegPtr.h"

#include <string>

namespace aurel::ff {

// The error openLocalInput gives for a path that is not a regular file.
inline constexpr int kNotARegularFile = FFERRTAG('N', 'R', 'E', 'G');

// True when `path` names a regular file (links followed). A FIFO, a device, a socket or
// a folder is none: opening a FIFO blocks until someone writes to it, which for a file
// found in a music folder is never, and a device may never end.
bool isRegularFile(const std::string& path);

// The name under which FFmpeg opens the local file `path`. FFmpeg reads a name of the
// form "word:rest" as a URL of the protocol "word". An absolute path never has that
// form; a relative name with a ":" may, and FFmpeg's own "file:" prefix makes it a plain
// file name again. Every other path passes unchanged.
std::string localFileUrl(const std::string& path);

// Opens `path` as a container for reading, through FFmpeg's file protocol only, and
// only when it is a regular file. On failure returns null and, when `error` is given,
// stores FFmpeg's error code there (kNotARegularFile for a path refused before FFmpeg
// saw it).
InputFormatPtr openLocalInput(const std::string& path, int* error = nullptr);

// True when the error of a failed openLocalInput says that FFmpeg would not take the
// file's name, as opposed to its content: only then can a copy of the file under a plain
// name be opened where the file itself could not. A file FFmpeg read and found no audio
// in (invalid data, an unknown format) gives false: a copy holds the same bytes.
bool nameRefused(int error);

} // namespace aurel::ff
