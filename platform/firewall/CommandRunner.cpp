/*
 * Starts one child process per call and turns its end into a single number: the exit code, or
 * kNotRun for anything else. The process signals and a deadline timer all leave the same local
 * event loop, and the code after the loop asks the process itself which case it was. No state is
 * kept between calls.
 */
#include "platform/firewall/CommandRunner.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

namespace aurel {

namespace {

// After a kill, how long the killed program gets to be reaped.
constexpr int kReapAfterKillMs = 1000;

class ProcessRunner final : public CommandRunner {
public:
    bool isExecutable(const QString& program) const override
    {
        const QFileInfo info(program);
        return QDir::isAbsolutePath(program) && info.isFile() && info.isExecutable();
    }

    int run(const QString& program, const QStringList& arguments, int timeoutMs) override
    {
        // QProcess would look a bare name up in PATH; only a full path is run.
        if (!QDir::isAbsolutePath(program))
            return kNotRun;

        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setStandardInputFile(QProcess::nullDevice());
        QEventLoop wait;
        bool ended = false;
        QObject::connect(&process, &QProcess::finished, &wait, [&] {
            ended = true;
            wait.quit();
        });
        // A failed start is not followed by finished, so it must end the wait here. A crash is
        // followed by it and is left to the handler above.
        QObject::connect(&process, &QProcess::errorOccurred, &wait, [&](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) {
                ended = true;
                wait.quit();
            }
        });
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &wait, &QEventLoop::quit);

        process.start(program, arguments, QIODevice::ReadOnly);
        deadline.start(timeoutMs);
        // If start() fails before returning, quit() was called on a loop not yet running and is
        // lost; exec would then wait out the whole deadline.
        if (!ended)
            wait.exec(QEventLoop::ExcludeUserInputEvents);

        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(kReapAfterKillMs);
            return kNotRun;
        }
        // After a crash the exit code means nothing, so the exit status is checked first.
        if (process.error() == QProcess::FailedToStart || process.exitStatus() != QProcess::NormalExit)
            return kNotRun;
        return process.exitCode();
    }
};

} // namespace

std::unique_ptr<CommandRunner> CommandRunner::create()
{
    return std::make_unique<ProcessRunner>();
}

} // namespace aurel
