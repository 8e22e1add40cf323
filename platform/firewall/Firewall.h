#pragma once

#include "platform/firewall/CommandRunner.h"

#include <QList>
#include <QString>

#include <memory>

namespace aurel {

// The system firewall, as far as the LAN service needs it: whether one is active,
// whether it lets the service's two ports in, and adding the rules that do.
//
// The Linux layer knows firewalld and ufw. It adds rules through pkexec, so that the
// user authorises the change in the desktop's own dialog, with fixed argument lists:
// absolute program paths, fixed options, and the ports as decimal digits checked to lie
// in 1 ... 65535; nothing else from outside goes into a command. Without an active
// firewall no rule is needed and nothing is run. A firewall that cannot be driven (a
// program missing, a command refused or failing, a rule still absent afterwards) is
// reported as a failure, never as allowed.
//
// Every call runs its commands synchronously through the CommandRunner, on the thread
// that owns the object (the GUI thread: the runner keeps the window painted meanwhile).
// Creating the object runs nothing.
class Firewall {
public:
    enum class Kind {
        None,      // neither firewalld nor ufw is active
        Firewalld,
        Ufw,
    };

    enum class RuleState {
        NotNeeded, // no active firewall
        Present,   // both ports are open
        Missing,   // the firewall said a port is closed
        Unknown,   // the firewall's rules cannot be read without administrator rights
    };

    enum class Outcome {
        NotNeeded,      // no active firewall; nothing was run
        Allowed,        // the rules were added (or were there already)
        CommandFailed,  // a rule command was refused or failed (see codes)
        RuleNotFound,   // the commands succeeded but the firewall still reports a port closed
        ProgramMissing, // the active firewall needs a program this system lacks
        InvalidPort,    // a port outside 1 ... 65535; nothing was run
    };

    struct Ports {
        int tcp = 0;
        int udp = 0;
    };

    struct AllowResult {
        Outcome outcome = Outcome::CommandFailed;
        Kind kind = Kind::None;
        // The program that changes the rules: "firewall-cmd" or "ufw" (empty for None).
        QString tool;
        // Exit codes of the rule commands, in the order they ran (pkexec's own codes
        // when it refused: 126 dismissed, 127 not authorised); CommandRunner::kNotRun
        // for one that did not run to its end. A failed command ends the run, so the
        // last code is the one that failed.
        QList<int> codes;
        // With ProgramMissing: the absolute path of the missing program.
        QString missingProgram;
    };

    virtual ~Firewall() = default;

    virtual Kind activeKind() = 0;
    virtual RuleState ruleState(Ports ports) = 0;
    // Adds the allow rules for ports.tcp over TCP and ports.udp over UDP to the active
    // firewall, at run time and for the next boot.
    virtual AllowResult allow(Ports ports) = 0;

    // The firewall's name for the user ("firewalld", "ufw"; empty for None).
    static QString kindName(Kind kind);

    // The Linux layer on top of `runner` (null: CommandRunner::create()). ufw keeps its on/off switch in `ufwConfig`
    // (readable by every user, unlike its rules).
    static std::unique_ptr<Firewall> create(std::shared_ptr<CommandRunner> runner = nullptr,
                                            const QString& ufwConfig = QStringLiteral("/etc/ufw/ufw.conf"));
};

} // namespace aurel
