#pragma once

// The file an encoder's muxer writes. FFmpeg opens the output by its name; a name it will
// not take (a relative one of the form "word:rest") is written to a private temporary
// file instead ("aurele_" followed by 16 hexadecimal digits and the extension) and put in
// place by commit.
//
// One thread uses an output at a time (the encoder's).

#include "core/files/TemporaryFile.h"

#include <string>

struct AVIOContext;

namespace aurel {

// The errno value an FFmpeg error code stands for (AVERROR(e) of a system call's e), 0
// for FFmpeg's own codes (AVERROR_EOF, AVERROR_INVALIDDATA ...) and for success.
int systemErrorOf(int averror);

class EncoderOutput {
public:
    EncoderOutput() = default;
    ~EncoderOutput() { release(); }
    EncoderOutput(const EncoderOutput&) = delete;
    EncoderOutput& operator=(const EncoderOutput&) = delete;

    // Opens `path` (UTF-8) for writing, or the temporary file in its place. False when
    // neither opens; nothing is then left open or behind.
    bool open(const std::string& path);
    // What the muxer writes into; null when not open.
    AVIOContext* context() const;
    // Flushes and closes the file; true when every byte reached it.
    bool close();
    // The file the bytes go to: the temporary file while it is in use, else the path.
    std::string writtenPath() const;
    // After close: copies a temporary file over the path (when `keep`) and removes it.
    // False when that copy failed. Nothing to do, and true, without a temporary file.
    bool commit(bool keep);
    // After a failed open of the encoder: closes, and removes what open created (the
    // file of that name, or the temporary file): what is in it is no song.
    void discard();
    // Closes and removes the temporary file; a file written under its own name stays.
    void release();
    // The system's reason (an errno value) for the first write, flush, close or copy of
    // this output that failed since open: ENOSPC for a full disk. 0 when none failed or
    // the failure was not the system's.
    int error() const;

private:
    // Keeps the first reason.
    void noteError(int error);

    bool openByName(const std::string& path);
    bool openTemporary(const std::string& path);

    AVIOContext* io_ = nullptr;
    int fd_ = -1;                // the temporary file's descriptor, while it is open
    std::string path_;           // the output path; empty when not open
    int error_ = 0;              // see error()
    TemporaryFile temporary_;    // the file written in place of a name FFmpeg will not take
};

} // namespace aurel
