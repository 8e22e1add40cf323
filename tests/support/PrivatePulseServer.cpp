#include "tests/support/PrivatePulseServer.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstdlib>
#include <cstring>
#include <QDir>
#include <signal.h>

namespace aurel::test {

PrivatePulseServer::PrivatePulseServer(int sinkRate, int sinkChannels)
{
    if (!dir_.isValid())
        return;
    const QString base = dir_.path();
    QDir(base).mkpath("runtime");
    QDir(base).mkpath("home");
    QFile::setPermissions(base + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", base + "/runtime");
    env.insert("HOME", base + "/home");
    env.remove("PULSE_SERVER");
    process_.setProcessEnvironment(env);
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
    for (int i = 0; i < 200; ++i) {
        if (QFileInfo(base + "/native").exists()) {
            running_ = true;
            break;
        }
        if (process_.state() != QProcess::Running)
            break;
        QThread::msleep(25);
    }
    if (!running_) {
        process_.kill();
        process_.waitForFinished(2000);
        log_ = process_.readAll().toStdString();
    }
}

PrivatePulseServer::~PrivatePulseServer()
{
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

void PrivatePulseServer::useForThisProcess() const
{
    ::setenv("PULSE_SERVER", address().c_str(), 1);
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
    // parec needs a moment to connect; what is played before that is not heard. The
    // null sink's monitor runs all the time, so recorded frames mean it is connected.
    for (int i = 0; i < 500 && recordedFrames() < rate_ / 100; ++i) {
        if (process_.state() != QProcess::Running)
            return false;
        QThread::msleep(10);
    }
    return process_.state() == QProcess::Running && recordedFrames() >= rate_ / 100;
}

long long SinkRecorder::recordedFrames() const
{
    const QFileInfo file(dir_.path() + "/rec.raw");
    return file.exists() ? file.size() / (long long)(sizeof(float) * size_t(channels_)) : 0;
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
    QFile f(dir_.path() + "/rec.raw");
    std::vector<float> samples;
    if (!f.open(QIODevice::ReadOnly))
        return samples;
    const QByteArray bytes = f.readAll();
    samples.resize(size_t(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

} // namespace aurel::test
