/*
 * Drives the settings page the way a user and the main window do, through clicks, key presses and
 * public setters, and checks the widgets, signals and settings store afterwards. The fixture
 * builds each page around a fake firewall and keeps a bare pointer to it, so a test sets the
 * fake's answer once the page exists and reads its counters after the click. Modal dialogs block
 * the click that opens them, so those tests queue a zero timer first, which answers from inside
 * the dialog's event loop. One test uses a real Firewall over a fake command runner to check the
 * commands.
 */
#include "app/settings/SettingsPanel.h"

#include "platform/settings/Settings.h"
#include "tests/support/FakeCommandRunner.h"
#include "tests/support/FileDialogChoice.h"
#include "tests/support/PrivateSettingsFolder.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/QtWait.h"
#include "tests/support/SmallFile.h"
#include "tests/support/Utf8Text.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <memory>

namespace aurel {
namespace {

using test::u;

// Answers as the test sets it and counts what the page asked.
class FakeFirewall final : public Firewall {
public:
    // Taken from result, so the reported kind and the outcome of allow() agree whenever a test
    // replaces result as a whole.
    Kind activeKind() override { return result.kind; }
    RuleState ruleState(Ports ports) override
    {
        // Counted apart from allowCalls, so a test can tell a look at the rules from a request to
        // change them.
        ++stateQueries;
        // ruleState() and allow() write the same field, so it holds the ports of whichever call
        // came last.
        askedPorts = ports;
        return state;
    }
    AllowResult allow(Ports ports) override
    {
        ++allowCalls;
        askedPorts = ports;
        return result;
    }

    // Present is a state in which a start adds no hint to the log, so a test that leaves it alone
    // sees just the lines it caused itself.
    RuleState state = RuleState::Present;
    AllowResult result;
    int stateQueries = 0;
    int allowCalls = 0;
    Ports askedPorts;
};

// The suite shares one private settings folder; each test starts from an empty store
// and leaves it empty.
class SettingsPanelTest : public test::PrivateSettingsSuite {
protected:
    void SetUp() override { openSettings()->clear(); }
    void TearDown() override { openSettings()->clear(); }

    std::unique_ptr<SettingsPanel> makePanel()
    {
        auto fake = std::make_unique<FakeFirewall>();
        // Taken before the move below, because fake is null afterwards while the object lives on
        // inside the panel.
        firewall = fake.get();
        auto panel = std::make_unique<SettingsPanel>(nullptr, std::move(fake));
        // Focus given to a hidden widget takes effect only once it is shown, so the page is made
        // visible before a test clicks or types.
        panel->show();
        return panel;
    }

    // A missing key and a stored empty text both come back as an empty string, so an empty result
    // does not tell the two apart.
    static QString stored(const char* key) { return openSettings()->value(QLatin1String(key)).toString(); }
    static void store(const char* key, const char* value)
    {
        openSettings()->setValue(QLatin1String(key), QString::fromUtf8(value));
    }
    static QByteArray iniText() { return settingsFolder->iniText(); }

    template <class T>
    static T* child(const SettingsPanel& panel, const char* name)
    {
        // Searches at any depth by object name and class. A widget that is renamed in the page, or
        // changed to an unrelated class, gives null here and puts the looked-up name into the
        // failure message.
        T* found = panel.findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    static QString labelText(const SettingsPanel& panel, const char* name)
    {
        return child<QLabel>(panel, name)->text();
    }

    // Belongs to the panel that makePanel() built last and is valid only while that panel lives. A
    // further makePanel() call points it at the new panel's fake.
    FakeFirewall* firewall = nullptr;
};

TEST_F(SettingsPanelTest, ThePageShowsItsFourGroupsWithTheirControls)
{
    const auto panel = makePanel();
    QStringList titles;
    // The titles are compared as one list in the order findChildren() returns them, so a changed
    // order fails just as a missing group does.
    for (const QGroupBox* group : panel->findChildren<QGroupBox*>()) {
        titles << group->title();
        // This compares literal text in each group's own style sheet. The same colour written with
        // a space after the colon, or set on the page instead of the group, would not match.
        EXPECT_TRUE(group->styleSheet().contains(QStringLiteral("background:#241543"))) << group->title().toStdString();
    }
    EXPECT_EQ(titles, QStringList({u("🎵 播放默认"), u("💾 保存/转换默认格式"), u("📡 共享 / 收歌（手机连同一 WiFi 收歌）"),
                                   u("ℹ️ 关于")}));

    // Ticked means playing the file unchanged; unticked, the default, means shifting it to 432 Hz.
    // The stored value "1" therefore stands for no shift.
    auto* plain = child<QCheckBox>(*panel, "plainPlayCheck");
    EXPECT_EQ(plain->text(), u("默认原样播放（不勾选 = 默认变调到 432Hz）"));
    auto* share = child<QCheckBox>(*panel, "lyricShareCheck");
    EXPECT_EQ(share->text(), u("把本机已有的歌词匿名共享到公共歌词库（帮别人补词）"));
    EXPECT_TRUE(share->toolTip().contains(u("每台电脑每天最多 20 首"))) << share->toolTip().toStdString();

    auto* formats = child<QComboBox>(*panel, "defaultFormatCombo");
    QStringList entries;
    for (int i = 0; i < formats->count(); ++i)
        entries << formats->itemText(i);
    // The order counts beyond its looks: a later test presses Down once on .flac and expects .ogg,
    // the entry right after it.
    EXPECT_EQ(entries, QStringList({u("同原格式"), ".wav", ".m4a", ".mp3", ".flac", ".ogg", ".aac", ".opus", ".wma"}))
        << "the same entries as the player bar's and the batch page's choices";
    EXPECT_EQ(panel->defaultSaveFormat(), u("同原格式"));

    // The start button alone is checkable, since it also displays whether the service runs. The
    // other three are plain presses.
    const struct {
        const char* name;
        const char* text;
        bool checkable;
    } buttons[] = {
        {"shareToggleButton", "▶ 开启收歌服务", true},
        {"shareDirButton", "📁 另选文件夹（可选）", false},
        {"firewallButton", "🛡 放行防火墙", false},
        {"helpButton", "📖 使用说明", false},
    };
    for (const auto& b : buttons) {
        auto* button = child<QPushButton>(*panel, b.name);
        EXPECT_EQ(button->text(), u(b.text));
        EXPECT_EQ(button->isCheckable(), b.checkable) << b.name;
    }
    // Both tooltips are compared by their opening words, so text can be added behind them without
    // touching this test.
    EXPECT_TRUE(child<QPushButton>(*panel, "shareDirButton")->toolTip().startsWith(u("默认直接把「曲库 + 全部歌单」给手机看")));
    EXPECT_TRUE(child<QPushButton>(*panel, "firewallButton")->toolTip().startsWith(u("一键放行 TCP 8000 + UDP 45678")));
    EXPECT_EQ(labelText(*panel, "shareSourceLabel"), u("共享来源：曲库 + 全部歌单（无需选择文件夹）"));
    EXPECT_EQ(labelText(*panel, "shareStatusLabel"), u("状态：未开启"));
    EXPECT_TRUE(labelText(*panel, "shareLogLabel").isEmpty());
    EXPECT_TRUE(child<QLabel>(*panel, "shareLogLabel")->wordWrap());
    EXPECT_TRUE(labelText(*panel, "aboutText").contains(u("奥瑞播放器")));
    EXPECT_TRUE(labelText(*panel, "aboutText").contains(QStringLiteral("2.1.7")));
    // Neither counter ever goes down, so a sum of zero proves that both are zero.
    EXPECT_EQ(firewall->stateQueries + firewall->allowCalls, 0) << "building the page asks the firewall nothing";
}

TEST_F(SettingsPanelTest, SwitchesStartAsTheStoreSays)
{
    // In these rows plainPlayDefault turns its box on just for "1", and lyricContrib turns its box
    // off just for "0". A missing key, "yes" and an empty text all give the default, which is off
    // for the first and on for the second.
    const struct {
        const char* plainPlay; // nullptr: no value
        const char* lyricContrib;
        bool plainOn;
        bool shareOn;
    } cases[] = {
        {nullptr, nullptr, false, true},
        {"1", "0", true, false},
        {"0", "1", false, true},
        {"yes", "yes", false, true},
        {"", "", false, true},
    };
    for (const auto& c : cases) {
        // A null field writes nothing, so without this the value of the row before would still be
        // in the store.
        openSettings()->clear();
        if (c.plainPlay)
            store("plainPlayDefault", c.plainPlay);
        if (c.lyricContrib)
            store("lyricContrib", c.lyricContrib);
        // Built after the store is filled, because the boxes are expected to take their state
        // while the page is constructed.
        const auto panel = makePanel();
        const QString what = QStringLiteral("plainPlayDefault=%1 lyricContrib=%2")
                                 .arg(c.plainPlay ? c.plainPlay : "(none)", c.lyricContrib ? c.lyricContrib : "(none)");
        EXPECT_EQ(child<QCheckBox>(*panel, "plainPlayCheck")->isChecked(), c.plainOn) << what.toStdString();
        EXPECT_EQ(child<QCheckBox>(*panel, "lyricShareCheck")->isChecked(), c.shareOn) << what.toStdString();
    }
}

TEST_F(SettingsPanelTest, EverySwitchIsStoredAtOnceAndReadBackByTheNextPage)
{
    const struct {
        const char* check;
        const char* key;
        bool startsOn;
    } switches[] = {
        {"plainPlayCheck", "plainPlayDefault", false},
        {"lyricShareCheck", "lyricContrib", true},
    };
    for (const auto& s : switches) {
        SCOPED_TRACE(s.check);
        // Leaves the default first and then returns to it. For plainPlayCheck the rounds store "1"
        // and then "0", which shows that going back to the default writes an explicit value and
        // does not just drop the key.
        for (const bool on : {!s.startsOn, s.startsOn}) {
            {
                // The inner block destroys this page before the next one is built, so the next
                // page can know the choice only from the store.
                const auto panel = makePanel();
                auto* check = child<QCheckBox>(*panel, s.check);
                // The box has to start opposite to the target, or the click would move it away
                // from the expected state. In the second round that start comes from the value
                // stored in the first.
                ASSERT_NE(check->isChecked(), on);
                // Aims near the left edge, where the box is drawn in a left-to-right layout. The
                // widget can be wider than its box and label, and a click on the empty part, such
                // as the centre of a stretched widget, does not toggle it.
                QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(6, check->height() / 2));
                ASSERT_EQ(check->isChecked(), on) << "the click reached the box";
                EXPECT_EQ(stored(s.key), on ? QStringLiteral("1") : QStringLiteral("0"));
                // A read through the settings object may be answered from memory, so the file's
                // own text is checked for "key=1" or "key=0" as well.
                const QByteArray line = QByteArray(s.key) + (on ? "=1" : "=0");
                EXPECT_TRUE(iniText().contains(line)) << "on disk while the page still lives:\n"
                                                      << iniText().toStdString();
            }
            const auto next = makePanel();
            EXPECT_EQ(child<QCheckBox>(*next, s.check)->isChecked(), on) << "the next start shows the choice";
        }
    }
}

TEST_F(SettingsPanelTest, ThePlainPlaySwitchAnnouncesEveryChange)
{
    const auto panel = makePanel();
    QSignalSpy changed(panel.get(), &SettingsPanel::plainPlayDefaultChanged);
    auto* check = child<QCheckBox>(*panel, "plainPlayCheck");
    // Set by code and not by a click: this box announces its changes whichever way they come
    // about, unlike the format list, where the setter stays silent.
    check->setChecked(true);
    check->setChecked(false);
    // Fatal on purpose of the lines below, since at() on a spy with too few entries is out of
    // range.
    ASSERT_EQ(changed.size(), 2);
    EXPECT_TRUE(changed.at(0).at(0).toBool());
    EXPECT_FALSE(changed.at(1).at(0).toBool());
}

TEST_F(SettingsPanelTest, TheDefaultFormatFollowsTheWindowAndAnnouncesOnlyTheUsersChoice)
{
    const auto panel = makePanel();
    QSignalSpy chosen(panel.get(), &SettingsPanel::defaultFormatChosen);
    panel->setDefaultSaveFormat(QStringLiteral(".flac"));
    EXPECT_EQ(panel->defaultSaveFormat(), QStringLiteral(".flac"));
    // None of these equals an entry exactly: .ape is not offered, "flac" lacks the dot, .FLAC
    // differs in case and the last is only the beginning of the first entry. Each leaves the
    // earlier choice in place and does not fall back to the first entry.
    for (const char* other : {".ape", "", "flac", ".FLAC", "同原"}) {
        panel->setDefaultSaveFormat(u(other));
        EXPECT_EQ(panel->defaultSaveFormat(), QStringLiteral(".flac")) << "not an entry: " << other;
    }
    EXPECT_TRUE(chosen.isEmpty()) << "the window's own updates are no choice of the user";

    EXPECT_TRUE(stored("defaultFormat").isEmpty()) << "the window's updates are not stored either";

    auto* combo = child<QComboBox>(*panel, "defaultFormatCombo");
    combo->setFocus();
    // Starts from .flac, which the setter left selected, so one step down lands on .ogg. The key
    // press takes the path of a user's choice, which both announces and stores, while the setter
    // did neither.
    QTest::keyClick(combo, Qt::Key_Down);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), QStringLiteral(".ogg"));
    EXPECT_EQ(stored("defaultFormat"), QStringLiteral(".ogg")) << "the user's choice is stored at once";
}

TEST_F(SettingsPanelTest, TheDefaultFormatStartsAsStoredAndAnythingElseIsTheSourcesOwn)
{
    const struct {
        const char* name;
        // A QVariant lets a row store something other than text. The list in the last row has a
        // single element, which toString() alone would turn into a valid ".mp3", so its expected
        // result shows that the stored type counts too.
        QVariant stored; // invalid: nothing stored
        const char* shown;
    } cases[] = {
        {"nothing stored", QVariant(), "同原格式"},
        {"a stored extension", QVariant(QStringLiteral(".flac")), ".flac"},
        {"the source's own format stored", QVariant(u("同原格式")), "同原格式"},
        {"an extension no encoder writes", QVariant(QStringLiteral(".ape")), "同原格式"},
        {"upper case is another text", QVariant(QStringLiteral(".MP3")), "同原格式"},
        {"a list is no format", QVariant(QStringList{QStringLiteral(".mp3")}), "同原格式"},
    };
    for (const auto& c : cases) {
        openSettings()->clear();
        if (c.stored.isValid())
            openSettings()->setValue(QStringLiteral("defaultFormat"), c.stored);
        // An unusable value selects the first entry here, whereas setDefaultSaveFormat() ignores
        // one and keeps what is shown. A page under construction has no earlier choice to keep.
        const auto panel = makePanel();
        EXPECT_EQ(panel->defaultSaveFormat(), u(c.shown)) << c.name;
    }
}

TEST_F(SettingsPanelTest, TheLyricSwitchShowsTheAnswerWithoutStoringOrAnnouncingIt)
{
    const auto panel = makePanel();
    auto* check = child<QCheckBox>(*panel, "lyricShareCheck");
    // The box has to be on at first, so that the call with false below makes a real change. If it
    // were off already, the empty spy would prove nothing.
    ASSERT_TRUE(check->isChecked());
    // A check box emits toggled for a change made by code as well. An empty spy after the box has
    // visibly changed therefore means that the signal was held back during the update, and a
    // handler connected to it did not run.
    QSignalSpy toggled(check, &QCheckBox::toggled);
    panel->showLyricSharing(false);
    EXPECT_FALSE(check->isChecked());
    EXPECT_TRUE(stored("lyricContrib").isEmpty()) << "the answer was stored by who asked";
    EXPECT_TRUE(toggled.isEmpty());
    panel->showLyricSharing(true);
    EXPECT_TRUE(check->isChecked());
}

TEST_F(SettingsPanelTest, TheShareLogShowsOnlyTheLastLine)
{
    const auto panel = makePanel();
    panel->appendShareLog(u("📡 收歌服务已开启"));
    // Replaces the first line and does not add to it. The firewall hint test relies on this: a
    // hint logged after the server's line hides that line.
    panel->appendShareLog(u("📡 发现已回应 10.0.0.7"));
    EXPECT_EQ(labelText(*panel, "shareLogLabel"), u("📡 发现已回应 10.0.0.7"));
}

TEST_F(SettingsPanelTest, TheSharingLinesFollowTheServiceAndTheFolder)
{
    const auto panel = makePanel();
    auto* toggle = child<QPushButton>(*panel, "shareToggleButton");
    // One call moves three things together: the button's checked state, its text and the status
    // line. They must agree, as they all describe the same service.
    panel->setShareRunning(true);
    EXPECT_TRUE(toggle->isChecked());
    // The checked state and the text point in opposite directions: checked tells that the service
    // runs now, while the text names what the next press will do.
    EXPECT_EQ(toggle->text(), u("⏹ 停止收歌服务")) << "while it runs, a press stops it";
    EXPECT_EQ(labelText(*panel, "shareStatusLabel"), u("状态：已开启（手机端「电脑歌曲」即可发现）"));
    panel->setShareRunning(false);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(toggle->text(), u("▶ 开启收歌服务"));
    EXPECT_EQ(labelText(*panel, "shareStatusLabel"), u("状态：未开启"));

    panel->setShareDirText(QStringLiteral("/home/u/Music"));
    EXPECT_EQ(labelText(*panel, "shareSourceLabel"), u("共享来源：曲库 + 全部歌单（无需选择文件夹）｜额外目录：/home/u/Music"));
    EXPECT_EQ(panel->chosenShareDir(), QStringLiteral("/home/u/Music"));
    // An empty text leaves both the getter and the label as they were, so this setter can replace
    // the extra folder but not remove it.
    panel->setShareDirText(QString());
    EXPECT_EQ(panel->chosenShareDir(), QStringLiteral("/home/u/Music")) << "an empty folder is ignored";
    EXPECT_TRUE(labelText(*panel, "shareSourceLabel").endsWith(QStringLiteral("/home/u/Music")));
}

TEST_F(SettingsPanelTest, AStartHintsAtTheFirewallOnlyWhenARuleIsKnownToBeMissing)
{
    const QString hint = u("⚠️ 未检测到本程序的防火墙放行规则：手机可能发现不了此电脑，点右侧「🛡 放行防火墙」即可");
    const QString started = u("📡 收歌服务已开启  http://192.168.1.5:8000  （共享：未设置（在设置页选择共享目录））");
    const QString busy = u("⚠️ 收歌服务未开启：8000 端口被占用");
    // The hint needs two things at once: the state Missing and a service that really started. With
    // Missing and a failed start the busy line must stay, because a hint logged after it would
    // hide the reason for the failure.
    const struct {
        const char* what;
        Firewall::RuleState state;
        bool serviceStarts;
        QString logLine; // what the log line shows afterwards
    } cases[] = {
        {"a port known to be closed", Firewall::RuleState::Missing, true, hint},
        // ufw's rules are unknown to a normal user, also after they were added.
        {"rules that cannot be read", Firewall::RuleState::Unknown, true, started},
        {"both ports open", Firewall::RuleState::Present, true, started},
        {"no active firewall", Firewall::RuleState::NotNeeded, true, started},
        {"a start that failed", Firewall::RuleState::Missing, false, busy},
    };
    for (const auto& c : cases) {
        const auto panel = makePanel();
        // Set after construction, which does not query the firewall, and before the click, which
        // does.
        firewall->state = c.state;
        // The window starts the service as asked; the server logs its line meanwhile.
        QSignalSpy requested(panel.get(), &SettingsPanel::shareToggleRequested);
        // Plays the part of the window. Page and handler share a thread, so the handler finishes
        // inside the click, and the hint can follow the server's line as the last one. The panel
        // is also the context object, so the connection ends together with the references the
        // lambda holds to it.
        QObject::connect(panel.get(), &SettingsPanel::shareToggleRequested, panel.get(), [&](bool on) {
            panel->appendShareLog(c.serviceStarts ? started : busy);
            // A request alone does not make the service run. For the failed row this reports
            // false, which is how the page learns that nothing was started.
            panel->setShareRunning(on && c.serviceStarts);
        });
        child<QPushButton>(*panel, "shareToggleButton")->click();
        ASSERT_EQ(requested.size(), 1) << c.what;
        EXPECT_TRUE(requested.at(0).at(0).toBool()) << c.what << ": a start is asked for";
        EXPECT_EQ(labelText(*panel, "shareLogLabel"), c.logLine) << c.what;
        // The ports are checked only where the service started. For the failed start the test
        // leaves open whether the firewall is asked at all.
        if (c.serviceStarts) {
            EXPECT_EQ(firewall->askedPorts.tcp, 8000) << c.what;
            EXPECT_EQ(firewall->askedPorts.udp, 45678) << c.what;
        }
    }
}

TEST_F(SettingsPanelTest, TheStartButtonShowsTheServicesStateNotTheRequest)
{
    const auto panel = makePanel();
    auto* toggle = child<QPushButton>(*panel, "shareToggleButton");
    // Nobody is connected to shareToggleRequested yet, so no setShareRunning() follows. A
    // checkable button would stay checked after a click by itself; here the page has to put it
    // back to the service's state.
    toggle->click();
    EXPECT_FALSE(toggle->isChecked()) << "nobody started the service";
    EXPECT_EQ(labelText(*panel, "shareStatusLabel"), u("状态：未开启"));

    bool serviceRuns = false;
    // From here on each request is granted and reported back, so the same press now takes hold.
    // The second click passes false and brings both the flag and the button back to off.
    QObject::connect(panel.get(), &SettingsPanel::shareToggleRequested, panel.get(), [&](bool on) {
        serviceRuns = on;
        panel->setShareRunning(serviceRuns);
    });
    toggle->click();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(labelText(*panel, "shareStatusLabel"), u("状态：已开启（手机端「电脑歌曲」即可发现）"));
    toggle->click();
    EXPECT_FALSE(serviceRuns);
    EXPECT_FALSE(toggle->isChecked());
}

TEST_F(SettingsPanelTest, StoppingTheServiceAsksForAStopOnly)
{
    const auto panel = makePanel();
    panel->setShareRunning(true);
    // The page already shows a running service, so the click below is a stop. The fake's default
    // state gives no hint in any case, which is why the number of queries is checked as well as
    // the empty log.
    QSignalSpy requested(panel.get(), &SettingsPanel::shareToggleRequested);
    child<QPushButton>(*panel, "shareToggleButton")->click();
    ASSERT_EQ(requested.size(), 1);
    EXPECT_FALSE(requested.at(0).at(0).toBool());
    EXPECT_EQ(firewall->stateQueries, 0);
    EXPECT_TRUE(labelText(*panel, "shareLogLabel").isEmpty());
}

TEST_F(SettingsPanelTest, TheFirewallButtonReportsWhatTheFirewallLayerDid)
{
    using O = Firewall::Outcome;
    using K = Firewall::Kind;
    const struct {
        // The outcome picks the sentence, while kind and tool fill it in. For firewalld, a success
        // names the service, "firewalld", but a failed command names the program that was run,
        // "firewall-cmd".
        O outcome;
        K kind;
        const char* tool;
        // Exit codes in the order the commands ran. The message joins them with a slash, so {0, 1}
        // is shown as "0/1" and {126} as "126".
        QList<int> codes;
        // The path of the program that could not be found, used by the ProgramMissing row and
        // empty in the others.
        const char* missing;
        const char* text;
    } cases[] = {
        {O::Allowed, K::Ufw, "ufw", {0, 0}, "", "🛡 已放行 TCP 8000 + UDP 45678（ufw），手机可直接发现此电脑"},
        {O::Allowed, K::Firewalld, "firewall-cmd", {0, 0}, "",
         "🛡 已放行 TCP 8000 + UDP 45678（firewalld），手机可直接发现此电脑"},
        {O::NotNeeded, K::None, "", {}, "", "🛡 未检测到启用中的防火墙（firewalld / ufw），无需放行"},
        {O::CommandFailed, K::Firewalld, "firewall-cmd", {126}, "",
         "❌ 防火墙放行失败（firewall-cmd 返回 126）：需要管理员授权，请在弹出的授权窗口中确认后重试"},
        {O::CommandFailed, K::Ufw, "ufw", {0, 1}, "",
         "❌ 防火墙放行失败（ufw 返回 0/1）：需要管理员授权，请在弹出的授权窗口中确认后重试"},
        {O::RuleNotFound, K::Firewalld, "firewall-cmd", {0, 0}, "",
         "❌ 防火墙放行失败：规则已添加，但 firewalld 仍报告端口未放行（网卡可能不在默认区域）"},
        {O::ProgramMissing, K::Firewalld, "firewall-cmd", {}, "/usr/bin/pkexec",
         "❌ 防火墙放行失败：firewalld 已启用，但找不到 /usr/bin/pkexec，无法自动添加放行规则"},
        {O::InvalidPort, K::None, "", {}, "", "❌ 防火墙放行失败：端口号无效"},
    };
    for (const auto& c : cases) {
        // A new page for each row brings a new fake with its counter at zero, so allowCalls is 1
        // in every round and does not add up.
        const auto panel = makePanel();
        // Filled by position, so the values must stay in the order of AllowResult's members:
        // outcome, kind, tool, codes, missing program.
        firewall->result = {c.outcome, c.kind, u(c.tool), c.codes, u(c.missing)};
        auto* button = child<QPushButton>(*panel, "firewallButton");
        button->click();
        EXPECT_EQ(firewall->allowCalls, 1);
        EXPECT_EQ(firewall->askedPorts.tcp, 8000);
        EXPECT_EQ(firewall->askedPorts.udp, 45678);
        EXPECT_EQ(labelText(*panel, "shareLogLabel"), u(c.text));
        EXPECT_TRUE(button->isEnabled()) << "the button can be used again";
    }
}

TEST_F(SettingsPanelTest, TheFirewallButtonAddsUfwRulesThroughPkexec)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString conf = dir.path() + QStringLiteral("/ufw.conf");
    ASSERT_TRUE(test::writeSmallFile(conf, "ENABLED=yes\n"));
    auto runner = std::make_shared<test::FakeCommandRunner>();
    runner->executables = {QStringLiteral("/usr/bin/pkexec"), QStringLiteral("/usr/sbin/ufw")};
    // Exit code 3 is what systemctl gives for a unit that is not active. This rules out firewalld,
    // and the ENABLED=yes written above then makes ufw the active firewall.
    runner->answer(QStringLiteral("/usr/bin/systemctl is-active --quiet firewalld.service"), 3);

    // Built without makePanel(), so the fixture's firewall pointer is still null in this test and
    // must not be used.
    SettingsPanel panel(nullptr, Firewall::create(runner, conf));
    child<QPushButton>(panel, "firewallButton")->click();
    ASSERT_EQ(runner->elevated().size(), 2);
    // mid(1, 3) skips the first element and compares the three after it: the program, "allow" and
    // the port with its protocol. What stands before or behind them is left open. The TCP rule is
    // expected first, the UDP rule second.
    EXPECT_EQ(runner->elevated().at(0).mid(1, 3),
              QStringList({QStringLiteral("/usr/sbin/ufw"), QStringLiteral("allow"), QStringLiteral("8000/tcp")}));
    EXPECT_EQ(runner->elevated().at(1).mid(1, 3),
              QStringList({QStringLiteral("/usr/sbin/ufw"), QStringLiteral("allow"), QStringLiteral("45678/udp")}));
    EXPECT_EQ(labelText(panel, "shareLogLabel"), u("🛡 已放行 TCP 8000 + UDP 45678（ufw），手机可直接发现此电脑"));

    runner->otherCode = 126; // the user dismissed the authorisation
    child<QPushButton>(panel, "firewallButton")->click();
    // The message shows a single 126 and not "126/126", so the first refusal ends the attempt and
    // the second rule is not tried.
    EXPECT_TRUE(labelText(panel, "shareLogLabel").startsWith(u("❌ 防火墙放行失败（ufw 返回 126）")))
        << labelText(panel, "shareLogLabel").toStdString();
}

// Runs `answer` on the file dialog the page opens, once it is shown.
void answerFolderDialog(std::function<void(QFileDialog*)> answer)
{
    // Must be queued before the click that opens the dialog, because that click does not return
    // until the dialog closes. The timer then fires inside the dialog's own event loop. The
    // function object is copied, but whatever it captured by reference has to outlive the click.
    QTimer::singleShot(0, [answer] {
        QFileDialog* dialog = nullptr;
        test::waitUntil([&] {
            // The cast gives null both when no modal window is open and when the open one is of
            // another kind, so the wait goes on until a file dialog is up or waitUntil() gives up.
            dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            return dialog != nullptr;
        });
        ASSERT_NE(dialog, nullptr) << "no folder dialog opened";
        answer(dialog);
    });
}

TEST_F(SettingsPanelTest, APickedFolderIsShownAndAnnouncedACancelledPickChangesNothing)
{
    QTemporaryDir start;
    QTemporaryDir picked;
    ASSERT_TRUE(start.isValid() && picked.isValid());
    const auto panel = makePanel();
    panel->setShareDirText(start.path());
    // Created after setShareDirText(), so only signals caused by the two picks are counted.
    QSignalSpy changed(panel.get(), &SettingsPanel::shareDirChanged);

    QString title;
    QString startedAt;
    bool dirsOnly = false;
    // The dialog's properties are copied into locals while it is open and compared after the
    // click, when the dialog may no longer exist.
    answerFolderDialog([&](QFileDialog* dialog) {
        title = dialog->windowTitle();
        startedAt = dialog->directory().absolutePath();
        dirsOnly = dialog->fileMode() == QFileDialog::Directory;
        dialog->reject();
    });
    child<QPushButton>(*panel, "shareDirButton")->click();
    EXPECT_EQ(title, u("另选一个额外共享的文件夹（可选）"));
    EXPECT_EQ(startedAt, start.path()) << "the dialog starts at the page's folder";
    EXPECT_TRUE(dirsOnly);
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_EQ(panel->chosenShareDir(), start.path());

    answerFolderDialog([&](QFileDialog* dialog) {
        test::chooseInFileDialog(dialog, picked.path());
    });
    child<QPushButton>(*panel, "shareDirButton")->click();
    // A single signal over both picks: the cancelled one added nothing, and the folder that was
    // chosen was announced once.
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), picked.path());
    EXPECT_EQ(panel->chosenShareDir(), picked.path());
    EXPECT_TRUE(labelText(*panel, "shareSourceLabel").endsWith(u("｜额外目录：") + picked.path()));
}

TEST_F(SettingsPanelTest, TheGuideOpensModallyAtLeast560By460AndFollowsNoLinks)
{
    const auto panel = makePanel();
    // Stays false if the click opens nothing, since the timer then gets no event loop to run in.
    // Without this flag the checks inside the timer could be skipped unnoticed.
    bool seen = false;
    QTimer::singleShot(0, [&] {
        QDialog* dialog = nullptr;
        test::waitUntil([&] {
            dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            return dialog != nullptr;
        });
        ASSERT_NE(dialog, nullptr);
        seen = true;
        EXPECT_EQ(dialog->windowTitle(), u("📖 使用说明"));
        EXPECT_EQ(dialog->minimumSize(), QSize(560, 460));
        EXPECT_GE(dialog->width(), 560);
        EXPECT_GE(dialog->height(), 460);
        auto* guide = dialog->findChild<QTextBrowser*>(QStringLiteral("guide"));
        ASSERT_NE(guide, nullptr);
        // The two settings cover different things: openLinks decides whether a click on a link
        // navigates at all, and openExternalLinks whether outside addresses go to the desktop's
        // browser.
        EXPECT_FALSE(guide->openExternalLinks());
        EXPECT_FALSE(guide->openLinks());
        const QString text = guide->toPlainText();
        EXPECT_TRUE(text.startsWith(u("奥瑞播放器 · 使用说明"))) << text.toStdString();
        for (const char* item : {"拖入文件/文件夹到左侧曲库，双击播放", "播放页可切换 原样/432、上一首/下一首、顺序/单曲/随机",
                                 "更新：顶栏「🔄 更新」手动检查；每次启动自动静默检查新版本"})
            EXPECT_TRUE(text.contains(u(item))) << item;
        QPushButton* ok = nullptr;
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("OK"))
                ok = button;
        ASSERT_NE(ok, nullptr);
        // Closing the guide ends its event loop, which lets the help button's click() below
        // return.
        ok->click();
    });
    child<QPushButton>(*panel, "helpButton")->click();
    EXPECT_TRUE(seen) << "the click returns once the guide is closed";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
} // namespace aurel
