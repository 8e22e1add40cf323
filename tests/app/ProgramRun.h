#pragma once

#include "tests/support/ScopedEnv.h"
#include "tests/support/ScopedSwitch.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

namespace aurel::test {

// A user of the program's own: a runtime folder (mode 0700, where the single-instance
// socket lives), a configuration folder, a data folder and a temporary folder, all in
// one temporary folder of the test. Runs that use it never meet another test's program
// or the real user's player and files.
class PrivateUser {
public:
    PrivateUser();

    bool isValid() const;
    QString root() const;
    QString runtimeDir() const;
    QString configDir() const;
    QString dataDir() const;
    QString tempDir() const;

    // The test's environment with XDG_RUNTIME_DIR, XDG_CONFIG_HOME, AUREL_DATA_DIR and
    // TMPDIR pointing here and the widgets drawn off screen.
    QProcessEnvironment environment() const;
    // The same for this test process (call before the first widget or settings object),
    // for as long as this object lives; the variables are put back when it ends.
    void applyToThisProcess();

private:
    QTemporaryDir dir;
    bool ready = false;
    std::vector<std::unique_ptr<ScopedEnv>> applied;
    std::optional<ScopedSwitch> data;
};

// One run of the program (AUREL_PROGRAM) with standard output and error merged. Waiting
// runs the test's event loop, so widgets of the test process keep working meanwhile.
// The destructor kills a run that is still going.
class ProgramRun {
public:
    explicit ProgramRun(const QProcessEnvironment& environment);
    ~ProgramRun();

    void start(const QStringList& arguments);
    // True once the output holds `text`; false after timeoutMs or when the run ended
    // without printing it.
    bool waitForOutput(const QString& text, int timeoutMs = 60000);
    // True when the run ended by itself within timeoutMs.
    bool waitForExit(int timeoutMs = 60000);
    bool isRunning() const;
    // Sends `signal` to the running program (as a logout or Ctrl+C would).
    void sendSignal(int signal);
    int exitCode() const;
    // The running program's process id (0 when it does not run).
    qint64 processId() const { return process.processId(); }
    QString output();

private:
    QProcess process;
    QString seen;
};

} // namespace aurel::test
