#pragma once

// A PulseAudio server of the test's own, with one null sink, so that what a test plays
// and records is never mixed with another test running beside it.

#include <QProcess>
#include <QTemporaryDir>

#include <memory>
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
    // Points this process's PulseAudio clients at the server (sets PULSE_SERVER).
    void useForThisProcess() const;
    qint64 pid() const;
    const std::string& log() const { return log_; }

private:
    QTemporaryDir dir_;
    QProcess process_;
    bool running_ = false;
    std::string log_;
};

// Records the sink's monitor with parec as 32-bit float at the sink's format.
class SinkRecorder {
public:
    SinkRecorder(const PrivatePulseServer& server, int rate, int channels);
    ~SinkRecorder();
    bool start();
    // Stops recording and returns the interleaved samples.
    std::vector<float> stop();
    // Frames recorded so far (what parec has written out), for waiting until the
    // recording has gone past a moment.
    long long recordedFrames() const;

private:
    std::string server_;
    int rate_;
    int channels_;
    QTemporaryDir dir_;
    QProcess process_;
};

} // namespace aurel::test
