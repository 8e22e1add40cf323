/*
 * Checks how Firewall finds the active firewall, opens a TCP and a UDP port in it and reports the
 * result, without touching the real system. A fake runner returns prepared exit codes and records
 * the commands, and ufw's switch is read from a file in a temporary folder. The fixture starts
 * with no firewall active; a test turns one on, asks a new Firewall and then inspects the result
 * and the recorded commands. Firewalld is found by asking systemd or the daemon, ufw by its
 * configuration file.
 */
#include "platform/firewall/Firewall.h"

#include "tests/support/FakeCommandRunner.h"
#include "tests/support/SmallFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace aurel {
namespace {

const QString kPkexec = QStringLiteral("/usr/bin/pkexec");
const QString kFirewallCmd = QStringLiteral("/usr/bin/firewall-cmd");
const QString kUfw = QStringLiteral("/usr/sbin/ufw");
const QString kSystemctl = QStringLiteral("/usr/bin/systemctl");
// Answers are looked up by the full command line, program and arguments joined by single spaces,
// so this text has to match the command exactly.
const QString kFirewalldActive = QStringLiteral("/usr/bin/systemctl is-active --quiet firewalld.service");
// The first number is the TCP port, the second the UDP port.
constexpr Firewall::Ports kLanPorts{8000, 45678};
// systemctl is-active answers "inactive" with 3.
constexpr int kInactive = 3;

// A system seen through a fake runner: which firewall runs, which programs exist, and
// ufw's configuration file in a folder of the test.
class FirewallTest : public ::testing::Test {
protected:
    // Sets up a system without an active firewall: systemd reports firewalld as inactive, the
    // daemon does not answer as running, and ufw is switched off. One test also calls this by hand
    // after replacing the runner, because a new fake has none of these answers.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        runner->answer(kFirewalldActive, kInactive);
        runner->answer(kFirewallCmd + QStringLiteral(" --state"), 252);
        // The firewall tools are left out here; runFirewalld and runUfw add their own.
        runner->executables = {kSystemctl, kPkexec};
        writeUfwConfig("ENABLED=no\nLOGLEVEL=low\n");
    }

    void writeUfwConfig(const QByteArray& text) { ASSERT_TRUE(test::writeSmallFile(ufwConfig(), text)); }
    QString ufwConfig() const { return dir.path() + QStringLiteral("/ufw.conf"); }

    // Both steps are needed: an active service whose firewall-cmd is absent leads to
    // ProgramMissing.
    void runFirewalld()
    {
        runner->answer(kFirewalldActive, 0);
        runner->executables << kFirewallCmd;
    }
    // Leaves firewalld's answer as it is. Since firewalld takes precedence, a test that had it
    // running must set it to inactive first.
    void runUfw()
    {
        writeUfwConfig("# /etc/ufw/ufw.conf\nENABLED=yes\nLOGLEVEL=low\n");
        runner->executables << kUfw;
    }

    // Builds a new layer on each call over the same runner and file, so a test can change an
    // answer between two calls and ask again.
    std::unique_ptr<Firewall> firewall() const { return Firewall::create(runner, ufwConfig()); }

    QTemporaryDir dir;
    // Shared with the layers, so the test can still read the recorded commands after a layer is
    // gone.
    std::shared_ptr<test::FakeCommandRunner> runner = std::make_shared<test::FakeCommandRunner>();
};

// Splits at each space, so it suits only commands whose arguments contain none. The ufw rules,
// whose comment text has spaces, are written out as lists instead.
QStringList words(const char* text)
{
    return QString::fromUtf8(text).split(QLatin1Char(' '));
}

TEST_F(FirewallTest, CreatingTheLayerRunsNothing)
{
    const auto layer = firewall();
    EXPECT_TRUE(runner->ran.isEmpty());
}

// The order matters: the run-time rule comes first, then the permanent one, and each of the two
// commands adds an exit code to the result.
TEST_F(FirewallTest, FirewalldGetsBothPortsAtRunTimeThenPermanentlyThroughPkexec)
{
    runFirewalld();
    const Firewall::AllowResult result = firewall()->allow(kLanPorts);
    EXPECT_EQ(result.outcome, Firewall::Outcome::Allowed);
    EXPECT_EQ(result.kind, Firewall::Kind::Firewalld);
    EXPECT_EQ(result.tool, QStringLiteral("firewall-cmd"));
    EXPECT_EQ(result.codes, QList<int>({0, 0}));
    const QList<QStringList> expected = {
        words("/usr/bin/pkexec /usr/bin/firewall-cmd --add-port=8000/tcp --add-port=45678/udp"),
        words("/usr/bin/pkexec /usr/bin/firewall-cmd --permanent --add-port=8000/tcp --add-port=45678/udp"),
    };
    EXPECT_EQ(runner->elevated(), expected);
    // Afterwards the daemon is asked, without elevation, whether both ports are open.
    EXPECT_TRUE(runner->ran.contains(words("/usr/bin/firewall-cmd --query-port=8000/tcp")));
    EXPECT_TRUE(runner->ran.contains(words("/usr/bin/firewall-cmd --query-port=45678/udp")));
}

TEST_F(FirewallTest, UfwGetsOneNamedRuleForEachPortThroughPkexec)
{
    runUfw();
    const Firewall::AllowResult result = firewall()->allow(kLanPorts);
    EXPECT_EQ(result.outcome, Firewall::Outcome::Allowed);
    EXPECT_EQ(result.kind, Firewall::Kind::Ufw);
    EXPECT_EQ(result.tool, QStringLiteral("ufw"));
    // The rule's comment is a single argument in spite of its spaces. Each port needs its own
    // command here, whereas firewall-cmd takes both at once.
    const QList<QStringList> expected = {
        {kPkexec, kUfw, QStringLiteral("allow"), QStringLiteral("8000/tcp"), QStringLiteral("comment"),
         QStringLiteral("AurelApp LAN TCP 8000")},
        {kPkexec, kUfw, QStringLiteral("allow"), QStringLiteral("45678/udp"), QStringLiteral("comment"),
         QStringLiteral("AurelApp LAN UDP 45678")},
    };
    EXPECT_EQ(runner->elevated(), expected);
}

TEST_F(FirewallTest, WithoutAnActiveFirewallNoRuleIsNeededAndNothingIsElevated)
{
    const auto layer = firewall();
    EXPECT_EQ(layer->activeKind(), Firewall::Kind::None);
    EXPECT_EQ(layer->ruleState(kLanPorts), Firewall::RuleState::NotNeeded);
    const Firewall::AllowResult result = layer->allow(kLanPorts);
    EXPECT_EQ(result.outcome, Firewall::Outcome::NotNeeded);
    // No rule command ran, so there is no exit code to report.
    EXPECT_TRUE(result.codes.isEmpty());
    EXPECT_TRUE(runner->elevated().isEmpty());
}

TEST_F(FirewallTest, EveryCommandRunsAFixedProgramByItsFullPath)
{
    runFirewalld();
    firewall()->allow(kLanPorts);
    // Switches the system from firewalld to ufw while the runner keeps its record, so the loop
    // below sees the commands of both. ufw itself must never come first in a command, only behind
    // pkexec.
    runner->answer(kFirewalldActive, kInactive);
    runUfw();
    // The lowest and highest valid port numbers.
    firewall()->allow({1, 65535});
    ASSERT_FALSE(runner->ran.isEmpty());
    for (const QStringList& command : runner->ran) {
        EXPECT_TRUE(QStringList({kPkexec, kSystemctl, kFirewallCmd}).contains(command.first()))
            << command.join(QLatin1Char(' ')).toStdString();
        if (command.first() == kPkexec) {
            EXPECT_TRUE(command.at(1) == kFirewallCmd || command.at(1) == kUfw) << command.at(1).toStdString();
        }
    }
    const QList<QStringList> ufwRules = {
        {kPkexec, kUfw, QStringLiteral("allow"), QStringLiteral("1/tcp"), QStringLiteral("comment"),
         QStringLiteral("AurelApp LAN TCP 1")},
        {kPkexec, kUfw, QStringLiteral("allow"), QStringLiteral("65535/udp"), QStringLiteral("comment"),
         QStringLiteral("AurelApp LAN UDP 65535")},
    };
    // The first two elevated commands belong to firewalld, so ufw's rules start at index 2.
    EXPECT_EQ(runner->elevated().mid(2), ufwRules) << "the ports go in as their decimal digits";
}

TEST_F(FirewallTest, PortsOutsideTheValidRangeRunNothing)
{
    runFirewalld();
    // Each pair has one bad number, so TCP and UDP are both checked: 0 and 65536 lie just outside
    // the range, and 1 << 20 is 1048576.
    const Firewall::Ports bad[] = {{0, 45678}, {8000, 0}, {-8000, 45678}, {65536, 45678}, {8000, 1 << 20}};
    for (const Firewall::Ports& ports : bad) {
        EXPECT_EQ(firewall()->allow(ports).outcome, Firewall::Outcome::InvalidPort) << ports.tcp << "/" << ports.udp;
        EXPECT_EQ(firewall()->ruleState(ports), Firewall::RuleState::Unknown);
    }
    // Firewalld is active here, yet not even the search for a firewall ran: the ports are checked
    // before anything else.
    EXPECT_TRUE(runner->ran.isEmpty());
}

TEST_F(FirewallTest, ARefusedOrFailingRuleCommandIsReportedAsFailure)
{
    const QString runtimeAdd = kPkexec + QStringLiteral(" ") + kFirewallCmd
                               + QStringLiteral(" --add-port=8000/tcp --add-port=45678/udp");
    const QString permanentAdd = kPkexec + QStringLiteral(" ") + kFirewallCmd
                                 + QStringLiteral(" --permanent --add-port=8000/tcp --add-port=45678/udp");
    // `codes` ends with the code of the command that failed. If the permanent rule fails with 13,
    // the run-time rule has already succeeded, which gives {0, 13}.
    const struct {
        const char* what;
        QString command;
        int code;
        QList<int> codes;
    } cases[] = {
        {"authorisation dismissed", runtimeAdd, 126, {126}},
        {"not authorised", runtimeAdd, 127, {127}},
        {"the tool hung and was killed", runtimeAdd, CommandRunner::kNotRun, {CommandRunner::kNotRun}},
        {"the permanent rule failed", permanentAdd, 13, {0, 13}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new runner for each case, so that neither the prepared failure nor the recorded
        // commands of the previous case carry over.
        runner = std::make_shared<test::FakeCommandRunner>();
        SetUp();
        runFirewalld();
        runner->answer(c.command, c.code);
        const Firewall::AllowResult result = firewall()->allow(kLanPorts);
        EXPECT_EQ(result.outcome, Firewall::Outcome::CommandFailed);
        EXPECT_EQ(result.codes, c.codes);
        EXPECT_EQ(runner->elevated().size(), c.codes.size()) << "a failed command ends the run";
    }

    runner = std::make_shared<test::FakeCommandRunner>();
    SetUp();
    runUfw();
    // otherCode is the exit code of commands without an answer of their own. SetUp has prepared
    // the search commands, so this makes the ufw rules fail; a single code in the result shows
    // that the second rule was not tried.
    runner->otherCode = 1;
    const Firewall::AllowResult ufw = firewall()->allow(kLanPorts);
    EXPECT_EQ(ufw.outcome, Firewall::Outcome::CommandFailed);
    EXPECT_EQ(ufw.codes, QList<int>({1}));
}

TEST_F(FirewallTest, ARuleTheFirewallStillReportsClosedIsAFailure)
{
    runFirewalld();
    // Both add commands succeed, but the query that follows finds the UDP port closed. Exit codes
    // of 0 alone are therefore not enough for Allowed.
    runner->answer(kFirewallCmd + QStringLiteral(" --query-port=45678/udp"), 1);
    const Firewall::AllowResult result = firewall()->allow(kLanPorts);
    EXPECT_EQ(result.outcome, Firewall::Outcome::RuleNotFound);
    EXPECT_EQ(result.codes, QList<int>({0, 0}));
}

TEST_F(FirewallTest, AnActiveFirewallWithoutItsProgramsIsAFailureNotASuccess)
{
    runner->answer(kFirewalldActive, 0); // firewalld runs, but firewall-cmd is not installed
    Firewall::AllowResult result = firewall()->allow(kLanPorts);
    EXPECT_EQ(result.outcome, Firewall::Outcome::ProgramMissing);
    EXPECT_EQ(result.missingProgram, kFirewallCmd);

    // Without this firewalld would still be the active one and ufw would not be considered.
    runner->answer(kFirewalldActive, kInactive);
    runUfw();
    // ufw is present now, but nothing is left to run it with the needed rights, so the missing
    // program is pkexec and not the firewall tool.
    runner->executables.remove(kPkexec);
    result = firewall()->allow(kLanPorts);
    EXPECT_EQ(result.outcome, Firewall::Outcome::ProgramMissing);
    EXPECT_EQ(result.kind, Firewall::Kind::Ufw);
    EXPECT_EQ(result.missingProgram, kPkexec);
    EXPECT_TRUE(runner->elevated().isEmpty());
}

TEST_F(FirewallTest, ActiveFirewallIsFoundThroughSystemdTheDaemonOrUfwsSwitch)
{
    {
        SCOPED_TRACE("systemd is not in charge; the daemon answers itself");
        // With no usable answer from systemctl, the result depends on firewall-cmd --state: 0
        // means firewalld is running, 252 that it is not.
        runner->answer(kFirewalldActive, CommandRunner::kNotRun);
        runner->executables << kFirewallCmd;
        runner->answer(kFirewallCmd + QStringLiteral(" --state"), 0);
        EXPECT_EQ(firewall()->activeKind(), Firewall::Kind::Firewalld);
        runner->answer(kFirewallCmd + QStringLiteral(" --state"), 252);
        EXPECT_EQ(firewall()->activeKind(), Firewall::Kind::None);
    }
    // The value counts without regard to case, surrounding spaces or quotes, and must match as a
    // whole, so "yesplease" is not a yes. A commented line is skipped, and of two settings the
    // later one wins.
    const struct {
        const char* config;
        Firewall::Kind kind;
    } ufwCases[] = {
        {"ENABLED=yes\n", Firewall::Kind::Ufw},
        {"  ENABLED=YES  \n", Firewall::Kind::Ufw},
        {"ENABLED=\"yes\"\n", Firewall::Kind::Ufw},
        {"ENABLED=no\n", Firewall::Kind::None},
        {"#ENABLED=yes\nENABLED=no\n", Firewall::Kind::None},
        {"ENABLED=yes\nENABLED=no\n", Firewall::Kind::None},
        {"ENABLED=yesplease\n", Firewall::Kind::None},
        {"", Firewall::Kind::None},
    };
    for (const auto& c : ufwCases) {
        writeUfwConfig(c.config);
        EXPECT_EQ(firewall()->activeKind(), c.kind) << c.config;
    }
    QFile::remove(ufwConfig());
    EXPECT_EQ(firewall()->activeKind(), Firewall::Kind::None) << "no ufw installed";

    // Both firewalls look active from here on.
    writeUfwConfig("ENABLED=yes\n");
    runner->answer(kFirewalldActive, 0);
    EXPECT_EQ(firewall()->activeKind(), Firewall::Kind::Firewalld) << "a running firewalld is the one in charge";
}

TEST_F(FirewallTest, RuleStateComesFromFirewalldsAnswersAndIsUnknownForUfw)
{
    runFirewalld();
    const QString queryTcp = kFirewallCmd + QStringLiteral(" --query-port=8000/tcp");
    const QString queryUdp = kFirewallCmd + QStringLiteral(" --query-port=45678/udp");
    // A query exits with 0 for an open port and 1 for a closed one. One closed port is enough for
    // Missing, even if the other cannot be read: 1 and 11 give Missing, 11 and 11 give Unknown.
    const struct {
        const char* what;
        int tcp;
        int udp;
        Firewall::RuleState state;
    } cases[] = {
        {"both open", 0, 0, Firewall::RuleState::Present},
        {"tcp closed", 1, 0, Firewall::RuleState::Missing},
        {"udp closed", 0, 1, Firewall::RuleState::Missing},
        {"access denied", 11, 11, Firewall::RuleState::Unknown},
        {"one closed, one unreadable", 1, 11, Firewall::RuleState::Missing},
    };
    for (const auto& c : cases) {
        runner->answer(queryTcp, c.tcp);
        runner->answer(queryUdp, c.udp);
        EXPECT_EQ(firewall()->ruleState(kLanPorts), c.state) << c.what;
    }
    EXPECT_TRUE(runner->elevated().isEmpty()) << "looking needs no authorisation";

    // Turns the system over to ufw, for which the state stays Unknown even though it is active.
    runner->answer(kFirewalldActive, kInactive);
    runner->executables.remove(kFirewallCmd);
    runUfw();
    EXPECT_EQ(firewall()->ruleState(kLanPorts), Firewall::RuleState::Unknown);
}

} // namespace
} // namespace aurel
