/*
 * Runs a PulseAudio daemon as a child process in a temporary folder and records its null sink
 * through a second child, parec. The server counts as running once its socket file exists; the
 * recorder connects to that socket, so it can start only on a running server. parec writes raw
 * floats straight to a file, and the frame count, the wait for silence and the final samples are
 * all worked out from that file.
 */
#include "tests/support/PrivatePulseServer.h"

#include "tests/support/QtWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <signal.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace aurel::test {

PrivatePulseServer::PrivatePulseServer(int sinkRate, int sinkChannels)
{
    if (!dir_.isValid())
        return;
    const QString base = dir_.path();
    QDir(base).mkpath("runtime");
    QDir(base).mkpath("home");
    // The XDG rules demand that the runtime folder is open to its owner alone.
    QFile::setPermissions(base + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", base + "/runtime");
    env.insert("HOME", base + "/home");
    env.remove("PULSE_SERVER");
    process_.setProcessEnvironment(env);
    // PulseAudio logs to stderr; merged, its messages are in what readAll() collects for log_
    // below.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start("pulseaudio", {
        "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no",
        "--disable-shm=yes",
        QString("-Lmodule-null-sink sink_name=nul rate=%1 format=float32le channels=%2")
            .arg(sinkRate).arg(sinkChannels),
        QString("-Lmodule-native-protocol-unix auth-anonymous=1 socket=%1/native").arg(base),
    });
    if (!process_.waitForStarted(5000))
        return;
    // Ready once its socket is there (or never, when it ended).
    const QString socket = base + "/native";
    // The wait also ends when the process dies, so a failed start does not use up the whole
    // timeout. Since it can end for either reason, both conditions are checked again after it.
    running_ = waitUntil([&] { return QFileInfo::exists(socket) || process_.state() != QProcess::Running; })
               && QFileInfo::exists(socket) && process_.state() == QProcess::Running;
    if (!running_) {
        process_.kill();
        process_.waitForFinished(2000);
        log_ = process_.readAll().toStdString();
    }
}

PrivatePulseServer::~PrivatePulseServer()
{
    // The state check also keeps kill() from getting pid 0, which would signal the test's whole
    // process group. SIGCONT comes first because a stopped process acts on SIGTERM only once it is
    // continued.
    if (process_.state() != QProcess::NotRunning) {
        ::kill(pid_t(process_.processId()), SIGCONT); // a test may have stopped it
        process_.terminate();
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }
}

std::string PrivatePulseServer::address() const
{
    return "unix:" + (dir_.path() + "/native").toStdString();
}

void PrivatePulseServer::useForThisProcess()
{
    // On a second call the old ScopedEnv has to restore the variable before the new one reads it,
    // or this server's own address would be saved as the value to put back.
    pulseServer_.reset();
    pulseServer_.emplace("PULSE_SERVER", address().c_str());
}

qint64 PrivatePulseServer::pid() const
{
    return process_.processId();
}

SinkRecorder::SinkRecorder(const PrivatePulseServer& server, int rate, int channels)
    : server_(server.address()), rate_(rate), channels_(channels)
{
}

SinkRecorder::~SinkRecorder()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(2000);
    }
}

bool SinkRecorder::start()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PULSE_SERVER", QString::fromStdString(server_));
    process_.setProcessEnvironment(env);
    process_.setStandardOutputFile(dir_.path() + "/rec.raw");
    process_.start("parec", {"--device=nul.monitor", "--raw", "--format=float32le",
                             QString("--rate=%1").arg(rate_), QString("--channels=%1").arg(channels_),
                             "--latency-msec=20"});
    if (!process_.waitForStarted(5000))
        return false;
    // parec writes nothing before its stream is connected; from then on the idle null
    // sink's monitor delivers silence every few milliseconds. The first bytes in the
    // file are the sign that what is played now is heard.
    const QString file = dir_.path() + "/rec.raw";
    // The state is checked once more because a parec that wrote something and then died also ends
    // the wait.
    return waitUntil([&] { return QFileInfo(file).size() > 0 || process_.state() != QProcess::Running; })
           && process_.state() == QProcess::Running;
}

long long SinkRecorder::recordedFrames() const
{
    const QFileInfo file(dir_.path() + "/rec.raw");
    // Whole frames only: in stereo a frame is 8 bytes, so 48004 bytes give 6000 frames and the
    // half-written one is left out.
    return file.exists() ? file.size() / (long long)(sizeof(float) * size_t(channels_)) : 0;
}

std::vector<float> SinkRecorder::recordedSoFar() const
{
    QFile f(dir_.path() + "/rec.raw");
    std::vector<float> samples;
    if (!f.open(QIODevice::ReadOnly))
        return samples;
    const QByteArray bytes = f.readAll();
    // Rounded down, as parec may be in the middle of a sample while the file is read.
    samples.resize(size_t(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

bool SinkRecorder::waitForSoundThenQuiet(double quietSeconds, int timeoutMs)
{
    constexpr float kSound = 0.05f;
    // Counted in interleaved samples: 0.5 s at 48000 Hz in stereo is 48000 samples.
    const size_t quietSamples = size_t(quietSeconds * rate_) * size_t(channels_);
    return waitUntil(
        [&] {
            const std::vector<float> samples = recordedSoFar();
            size_t last = samples.size();
            while (last > 0 && std::fabs(samples[last - 1]) < kSound)
                --last;
            // `last` is one past the last loud sample, and 0 means no sound yet, so leading
            // silence never passes. With 48000 quiet samples wanted, 100000 recorded and `last` at
            // 52000 are just enough.
            return last > 0 && samples.size() - last >= quietSamples;
        },
        timeoutMs);
}

std::vector<float> SinkRecorder::stop()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }
    // Read after parec has ended, so that what it wrote last is included.
    return recordedSoFar();
}

} // namespace aurel::test
