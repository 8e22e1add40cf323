#pragma once

#include <QByteArray>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

namespace aurel::test {

// What the process writes to its standard error (file descriptor 2: FFmpeg's log,
// fprintf(stderr)) from construction until text() or the end of the scope, which puts
// the terminal's descriptor back. Lines written meanwhile by other threads are caught
// as well. Not to be nested.
class StderrCapture {
public:
    StderrCapture()
    {
        if (!file.open())
            return;
        std::fflush(stderr);
        saved = ::dup(STDERR_FILENO);
        if (saved >= 0 && ::dup2(file.handle(), STDERR_FILENO) < 0) {
            ::close(saved);
            saved = -1;
        }
    }
    ~StderrCapture() { restore(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    bool valid() const { return saved >= 0 || done; }

    // Everything written so far; ends the capture.
    QByteArray text()
    {
        restore();
        file.seek(0);
        return file.readAll();
    }

private:
    void restore()
    {
        if (saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        saved = -1;
        done = true;
    }

    QTemporaryFile file;
    int saved = -1;
    bool done = false;
};

} // namespace aurel::test
