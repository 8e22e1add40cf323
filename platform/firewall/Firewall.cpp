#include "platform/firewall/Firewall.h"

#include <QFile>

namespace aurel {

namespace {

// Debian's places for these programs; nothing is looked up in PATH.
const char* const kPkexec = "/usr/bin/pkexec";
const char* const kSystemctl = "/usr/bin/systemctl";
const char* const kFirewallCmd = "/usr/bin/firewall-cmd";
const char* const kUfw = "/usr/sbin/ufw";

// Queries answer at once; a rule command waits for the user to answer polkit's
// authorisation dialog first.
constexpr int kQueryTimeoutMs = 6000;
constexpr int kAuthorisedTimeoutMs = 180000;
// ufw.conf is a few lines; anything longer is not read further.
constexpr qint64 kUfwConfigMaxBytes = 64 * 1024;

// firewall-cmd --query-port answers "no" with exit code 1.
constexpr int kFirewalldQueryNo = 1;

QString path(const char* text)
{
    return QString::fromLatin1(text);
}

bool validPort(int port)
{
    return port >= 1 && port <= 65535;
}

// "8000/tcp": the port as decimal digits of a checked number, never as caller text.
QString portArgument(int port, const char* protocol)
{
    return QString::number(port) + QLatin1Char('/') + QLatin1String(protocol);
}

class LinuxFirewall final : public Firewall {
public:
    LinuxFirewall(std::shared_ptr<CommandRunner> runner, QString ufwConfig)
        : runner(std::move(runner)), ufwConfig(std::move(ufwConfig))
    {
    }

    Kind activeKind() override
    {
        // systemd knows whether firewalld runs; where systemd does not manage services,
        // firewall-cmd asks the daemon itself.
        if (runner->run(path(kSystemctl), {QStringLiteral("is-active"), QStringLiteral("--quiet"),
                                           QStringLiteral("firewalld.service")},
                        kQueryTimeoutMs)
            == 0)
            return Kind::Firewalld;
        if (runner->isExecutable(path(kFirewallCmd))
            && runner->run(path(kFirewallCmd), {QStringLiteral("--state")}, kQueryTimeoutMs) == 0)
            return Kind::Firewalld;
        // ufw's service counts as active even while ufw is switched off; its
        // configuration file holds the switch.
        if (ufwEnabled())
            return Kind::Ufw;
        return Kind::None;
    }

    RuleState ruleState(Ports ports) override
    {
        if (!validPort(ports.tcp) || !validPort(ports.udp))
            return RuleState::Unknown;
        return ruleStateOf(activeKind(), ports);
    }

    AllowResult allow(Ports ports) override
    {
        AllowResult result;
        if (!validPort(ports.tcp) || !validPort(ports.udp)) {
            result.outcome = Outcome::InvalidPort;
            return result;
        }
        result.kind = activeKind();
        if (result.kind == Kind::None) {
            result.outcome = Outcome::NotNeeded;
            return result;
        }

        const QString tool = result.kind == Kind::Firewalld ? path(kFirewallCmd) : path(kUfw);
        result.tool = result.kind == Kind::Firewalld ? QStringLiteral("firewall-cmd") : QStringLiteral("ufw");
        for (const QString& needed : {path(kPkexec), tool}) {
            if (!runner->isExecutable(needed)) {
                result.outcome = Outcome::ProgramMissing;
                result.missingProgram = needed;
                return result;
            }
        }

        for (const QStringList& command : ruleCommands(result.kind, tool, ports)) {
            const int code = runner->run(path(kPkexec), command, kAuthorisedTimeoutMs);
            result.codes << code;
            // A refused or failed command ends the run: the user who dismissed the
            // first authorisation is not asked a second time.
            if (code != 0) {
                result.outcome = Outcome::CommandFailed;
                return result;
            }
        }
        result.outcome = ruleStateOf(result.kind, ports) == RuleState::Missing ? Outcome::RuleNotFound
                                                                               : Outcome::Allowed;
        return result;
    }

private:
    // The argument lists handed to pkexec: the tool's absolute path, then fixed words
    // and the two port arguments.
    static QList<QStringList> ruleCommands(Kind kind, const QString& tool, Ports ports)
    {
        const QString tcp = portArgument(ports.tcp, "tcp");
        const QString udp = portArgument(ports.udp, "udp");
        if (kind == Kind::Firewalld) {
            // Run time first (takes effect now), then the permanent configuration
            // (survives a reload and the next boot); both in the default zone.
            const QStringList addPorts = {QStringLiteral("--add-port=") + tcp, QStringLiteral("--add-port=") + udp};
            return {QStringList{tool} + addPorts, QStringList{tool, QStringLiteral("--permanent")} + addPorts};
        }
        // ufw takes one rule per call; the comment names the rule in "ufw status".
        return {
            {tool, QStringLiteral("allow"), tcp, QStringLiteral("comment"),
             QStringLiteral("AurelApp LAN TCP ") + QString::number(ports.tcp)},
            {tool, QStringLiteral("allow"), udp, QStringLiteral("comment"),
             QStringLiteral("AurelApp LAN UDP ") + QString::number(ports.udp)},
        };
    }

    RuleState ruleStateOf(Kind kind, Ports ports)
    {
        switch (kind) {
        case Kind::None:
            return RuleState::NotNeeded;
        case Kind::Ufw:
            // ufw shows its rules to root only.
            return RuleState::Unknown;
        case Kind::Firewalld:
            break;
        }
        if (!runner->isExecutable(path(kFirewallCmd)))
            return RuleState::Unknown;
        bool missing = false;
        bool unknown = false;
        for (const QString& port : {portArgument(ports.tcp, "tcp"), portArgument(ports.udp, "udp")}) {
            const int code = runner->run(path(kFirewallCmd), {QStringLiteral("--query-port=") + port}, kQueryTimeoutMs);
            if (code == kFirewalldQueryNo)
                missing = true;
            else if (code != 0)
                unknown = true;
        }
        if (missing)
            return RuleState::Missing;
        return unknown ? RuleState::Unknown : RuleState::Present;
    }

    // ufw.conf holds "ENABLED=yes" while ufw filters; ufw's start script accepts
    // "yes" in either case, and a shell assignment may quote the value.
    bool ufwEnabled() const
    {
        QFile file(ufwConfig);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        // Read as the shell reads it: the last assignment counts.
        bool enabled = false;
        const QList<QByteArray> lines = file.read(kUfwConfigMaxBytes).split('\n');
        for (const QByteArray& raw : lines) {
            const QByteArray line = raw.trimmed();
            if (!line.startsWith("ENABLED="))
                continue;
            QByteArray value = line.mid(int(sizeof("ENABLED=") - 1)).trimmed();
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.mid(1, value.size() - 2);
            enabled = value.toLower() == "yes";
        }
        return enabled;
    }

    std::shared_ptr<CommandRunner> runner;
    QString ufwConfig;
};

} // namespace

QString Firewall::kindName(Kind kind)
{
    switch (kind) {
    case Kind::Firewalld:
        return QStringLiteral("firewalld");
    case Kind::Ufw:
        return QStringLiteral("ufw");
    case Kind::None:
        break;
    }
    return {};
}

std::unique_ptr<Firewall> Firewall::create(std::shared_ptr<CommandRunner> runner, const QString& ufwConfig)
{
    if (!runner)
        runner = CommandRunner::create();
    return std::make_unique<LinuxFirewall>(std::move(runner), ufwConfig);
}

} // namespace aurel
