#pragma once

// A PulseAudio server of the test's own, with one null sink, so that what a test plays
// and records is never mixed with another test running beside it.

#include "tests/support/ScopedEnv.h"

#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace aurel::test {

class PrivatePulseServer {
public:
    // Starts the server with a null sink "nul" of this rate and channel count.
    PrivatePulseServer(int sinkRate = 48000, int sinkChannels = 2);
    ~PrivatePulseServer();

    bool running() const { return running_; }
    // "unix:<socket>", for PULSE_SERVER.
    std::string address() const;
    // Points this process's PulseAudio clients at the server (sets PULSE_SERVER) for as
    // long as this object lives; the variable is put back when it ends.
    void useForThisProcess();
    qint64 pid() const;
    const std::string& log() const { return log_; }

private:
    QTemporaryDir dir_;
    QProcess process_;
    bool running_ = false;
    std::string log_;
    std::optional<ScopedEnv> pulseServer_;
};

// Records the sink's monitor with parec as 32-bit float at the sink's format.
class SinkRecorder {
public:
    SinkRecorder(const PrivatePulseServer& server, int rate, int channels);
    ~SinkRecorder();
    // Starts parec and returns once it is connected and recording (what the sink plays
    // from then on is heard); false when it does not get there.
    bool start();
    // Waits until the recording holds sound followed by `quietSeconds` of silence: what
    // was played has come out of the sink completely. False when that does not happen
    // within `timeoutMs`.
    bool waitForSoundThenQuiet(double quietSeconds, int timeoutMs = 20000);
    // Stops recording and returns the interleaved samples.
    std::vector<float> stop();
    // Frames recorded so far (what parec has written out), for waiting until the
    // recording has gone past a moment.
    long long recordedFrames() const;

private:
    std::vector<float> recordedSoFar() const;

    std::string server_;
    int rate_;
    int channels_;
    QTemporaryDir dir_;
    QProcess process_;
};

} // namespace aurel::test
