/*
 * Sets up a throwaway user in one temporary folder and runs the program as a child process under
 * it. PrivateUser makes the folders once and hands them out as variables, either in an environment
 * for a ProgramRun or set on the test process itself. ProgramRun gathers the child's output in
 * `seen`, and its waits poll that text and the process state through waitUntil.
 */
#include "tests/app/ProgramRun.h"

#include "tests/support/QtWait.h"

#include <QDir>
#include <QFile>

#include <csignal>

namespace aurel::test {

PrivateUser::PrivateUser()
{
    if (!dir.isValid())
        return;
    const QDir top(dir.path());
    ready = top.mkdir(QStringLiteral("runtime")) && top.mkdir(QStringLiteral("config"))
            && top.mkdir(QStringLiteral("data")) && top.mkdir(QStringLiteral("tmp"))
            && QFile::setPermissions(runtimeDir(),
                                     QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

bool PrivateUser::isValid() const
{
    return ready;
}

QString PrivateUser::root() const
{
    return dir.path();
}

QString PrivateUser::runtimeDir() const
{
    return dir.path() + QStringLiteral("/runtime");
}

QString PrivateUser::configDir() const
{
    return dir.path() + QStringLiteral("/config");
}

QString PrivateUser::dataDir() const
{
    return dir.path() + QStringLiteral("/data");
}

QString PrivateUser::tempDir() const
{
    return dir.path() + QStringLiteral("/tmp");
}

QProcessEnvironment PrivateUser::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir());
    env.insert(QStringLiteral("AUREL_DATA_DIR"), dataDir());
    env.insert(QStringLiteral("TMPDIR"), tempDir());
    return env;
}

void PrivateUser::applyToThisProcess()
{
    // A repeated call first puts the old values back, so that the new guards do not save this
    // object's own paths as the values to restore.
    applied.clear();
    data.reset();
    const std::pair<const char*, QString> variables[] = {
        {"XDG_RUNTIME_DIR", runtimeDir()},
        {"XDG_CONFIG_HOME", configDir()},
        {"TMPDIR", tempDir()},
    };
    for (const auto& [name, value] : variables)
        applied.push_back(std::make_unique<ScopedEnv>(name, QFile::encodeName(value).constData()));
    data.emplace("AUREL_DATA_DIR", QFile::encodeName(dataDir()).constData());
}

ProgramRun::ProgramRun(const QProcessEnvironment& environment)
{
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
}

ProgramRun::~ProgramRun()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(10000);
    }
}

void ProgramRun::start(const QStringList& arguments)
{
    process.start(QStringLiteral(AUREL_PROGRAM), arguments);
    process.waitForStarted(10000);
}

QString ProgramRun::output()
{
    seen += QString::fromUtf8(process.readAll());
    return seen;
}

bool ProgramRun::waitForOutput(const QString& text, int timeoutMs)
{
    // A run that dies early ends the wait at once instead of using up the timeout. The last
    // output() also reads what was printed between the final poll and the exit, and it alone
    // decides the result.
    return waitUntil([&] { return output().contains(text) || process.state() == QProcess::NotRunning; },
                     timeoutMs)
           && output().contains(text);
}

bool ProgramRun::waitForExit(int timeoutMs)
{
    const bool ended = waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    output();
    // A run that crashed or was killed by a signal has ended too, but counts as false.
    return ended && process.exitStatus() == QProcess::NormalExit;
}

bool ProgramRun::isRunning() const
{
    return process.state() != QProcess::NotRunning;
}

void ProgramRun::sendSignal(int signal)
{
    // Without a running process the id is 0, and kill(0, ...) would signal the test's own process
    // group.
    if (process.state() == QProcess::Running)
        ::kill(pid_t(process.processId()), signal);
}

int ProgramRun::exitCode() const
{
    return process.exitCode();
}

} // namespace aurel::test
