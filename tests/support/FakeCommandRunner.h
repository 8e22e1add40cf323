#pragma once

#include "platform/firewall/CommandRunner.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace aurel::test {

// Runs nothing: records every command (the program first, then its arguments) and
// answers with the exit code set for that exact command, else `otherCode`. Programs are
// executable only when listed in `executables`.
class FakeCommandRunner final : public CommandRunner {
public:
    bool isExecutable(const QString& program) const override { return executables.contains(program); }

    int run(const QString& program, const QStringList& arguments, int timeoutMs) override
    {
        const QStringList command = QStringList{program} + arguments;
        ran << command;
        timeouts << timeoutMs;
        return codes.value(command.join(QLatin1Char(' ')), otherCode);
    }

    // The exit code of the command whose program and arguments, joined by single
    // blanks, read `command`.
    void answer(const QString& command, int code) { codes.insert(command, code); }

    // The recorded commands that went through pkexec.
    QList<QStringList> elevated() const
    {
        QList<QStringList> found;
        for (const QStringList& command : ran)
            if (command.first() == QStringLiteral("/usr/bin/pkexec"))
                found << command;
        return found;
    }

    QSet<QString> executables;
    int otherCode = 0;
    QList<QStringList> ran;
    QList<int> timeouts;

private:
    QHash<QString, int> codes;
};

} // namespace aurel::test
