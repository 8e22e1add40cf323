#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace aurel {

// Runs programs of the system and reports how they ended: the one seam through which
// the platform layers start another program, so that tests replace it with a fake that
// records what would have run.
//
// A program is named by its absolute path and gets its arguments as a list: no shell
// sees them, nothing searches PATH, nothing is split, quoted or expanded.
//
// Called on the thread that owns the runner; `run` runs that thread's event loop while
// it waits (user input excluded), so a window stays painted while a program runs, and
// queued calls and timers of that thread may run during the call.
class CommandRunner {
public:
    // The result of a program that did not run to its own end: it could not start,
    // crashed, or was killed when its time was up.
    static constexpr int kNotRun = -1;

    virtual ~CommandRunner() = default;

    // True when `program` is an absolute path of an executable file.
    virtual bool isExecutable(const QString& program) const = 0;

    // Runs `program` with `arguments` and waits up to timeoutMs for it to end. Returns
    // its exit code, or kNotRun (a relative program path is refused without starting
    // anything; a program still running at the end of its time is killed).
    virtual int run(const QString& program, const QStringList& arguments, int timeoutMs) = 0;

    // Starts programs as child processes (QProcess).
    static std::unique_ptr<CommandRunner> create();
};

} // namespace aurel
