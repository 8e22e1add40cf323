/*
 * Checks the bar that starts and stops the LAN service and describes it in one line of text. The
 * bar works on a service passed by reference and a callback for the catalogue counts, so a test
 * changes the fake's fields or the counts, then clicks, calls autoStart() or calls refresh(), and
 * reads the label and button. The runningChanged signal is watched too, as a failed start by hand
 * and a failed automatic one differ in it.
 */
#include "app/share/ShareBar.h"

#include "app/services/share/ShareService.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/Utf8Text.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <memory>

namespace aurel {
namespace {

using test::u;

// A LAN service that starts when told to succeed and records what it was asked.
class FakeShareService final : public ShareService {
public:
    bool start(int httpPort, int discoveryPort) override
    {
        ++starts;
        ports = {httpPort, discoveryPort};
        // A failed start also clears running, so isRunning() agrees with the value returned.
        running = startSucceeds;
        return startSucceeds;
    }
    void stop() override
    {
        ++stops;
        running = false;
    }
    bool isRunning() const override { return running; }
    QString mainAddress() const override { return main; }
    QStringList reachableAddresses() const override { return reachable; }

    bool startSucceeds = true;
    bool running = false;
    int starts = 0;
    int stops = 0;
    std::pair<int, int> ports;
    QString main = QStringLiteral("192.168.1.20");
    QStringList reachable = {QStringLiteral("192.168.1.20")};
};

class ShareBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The callback reads the fixture's counts at each call, so a test can change the numbers
        // while the bar exists.
        bar = std::make_unique<ShareBar>(service, [this] { return counts; });
        bar->show();
        status = bar->findChild<QLabel*>(QStringLiteral("barStatusLabel"));
        button = bar->findChild<QPushButton*>(QStringLiteral("barToggleButton"));
        // A fatal failure in SetUp() skips the test body, which uses both pointers without
        // checking them.
        ASSERT_NE(status, nullptr);
        ASSERT_NE(button, nullptr);
    }

    FakeShareService service;
    ShareBar::CatalogueCounts counts{12, 3};
    // Declared after service and counts and so destroyed before them, as the bar refers to both.
    std::unique_ptr<ShareBar> bar;
    QLabel* status = nullptr;
    QPushButton* button = nullptr;
};

const char* const kOff = "📡 手机收歌：未开启";
// Built from the defaults above: the fake's main address, which is also its only reachable one,
// and the counts 12 and 3. A change to those has to be made here too.
const char* const kOnOneAddress = "📡 手机收歌：已开启 ●  本机IP：192.168.1.20  曲库 12 首 · 歌单 3 个";

TEST_F(ShareBarTest, StartsOffWithItsButton)
{
    EXPECT_EQ(status->text(), u(kOff));
    EXPECT_EQ(button->text(), u("▶ 开启收歌"));
    EXPECT_TRUE(button->isCheckable());
    EXPECT_FALSE(button->isChecked());
    EXPECT_TRUE(status->textInteractionFlags() & Qt::TextSelectableByMouse) << "the address can be copied";
    EXPECT_EQ(service.starts, 0) << "building the bar starts nothing";
}

TEST_F(ShareBarTest, TheButtonStartsAndStopsTheService)
{
    QSignalSpy running(bar.get(), &ShareBar::runningChanged);
    button->click();
    EXPECT_EQ(service.starts, 1);
    EXPECT_EQ(service.ports, std::make_pair(8000, 45678));
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(button->text(), u("⏹ 停止收歌")) << "while it runs, a press stops it";
    EXPECT_EQ(status->text(), u(kOnOneAddress));

    button->click();
    EXPECT_EQ(service.stops, 1);
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(button->text(), u("▶ 开启收歌"));
    EXPECT_EQ(status->text(), u(kOff));

    ASSERT_EQ(running.size(), 2);
    EXPECT_TRUE(running.at(0).at(0).toBool());
    EXPECT_FALSE(running.at(1).at(0).toBool());
}

TEST_F(ShareBarTest, AFailedStartSpringsTheButtonBackAndSaysThePortIsBusy)
{
    service.startSucceeds = false;
    QSignalSpy running(bar.get(), &ShareBar::runningChanged);
    button->click();
    EXPECT_EQ(service.starts, 1);
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(button->text(), u("▶ 开启收歌")) << "still a start: nothing runs";
    EXPECT_EQ(status->text(), u("⚠️ 收歌服务启动失败：8000 端口被占用（可能是旧版服务），请关闭占用程序后重试"));
    // A failed start by hand announces false although the service was off before, so a listener
    // that already shows it as on gets corrected. A failed autoStart() announces nothing.
    ASSERT_EQ(running.size(), 1);
    EXPECT_FALSE(running.at(0).at(0).toBool()) << "the settings page shows the service off";

    service.startSucceeds = true;
    // The same bar tries again without being rebuilt, and the running line replaces the warning.
    button->click();
    EXPECT_TRUE(button->isChecked()) << "a retry that works";
    EXPECT_EQ(status->text(), u(kOnOneAddress));
}

TEST_F(ShareBarTest, TheAutomaticStartShowsTheServiceOrWhyItIsOff)
{
    QSignalSpy running(bar.get(), &ShareBar::runningChanged);
    bar->autoStart();
    EXPECT_EQ(service.ports, std::make_pair(8000, 45678));
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(button->text(), u("⏹ 停止收歌"));
    EXPECT_EQ(status->text(), u(kOnOneAddress));
    ASSERT_EQ(running.size(), 1);
    EXPECT_TRUE(running.at(0).at(0).toBool());

    FakeShareService busy;
    busy.startSucceeds = false;
    // An empty counts callback is enough here, because this bar never gets to the running line,
    // where the counts are shown.
    ShareBar other(busy, {});
    QSignalSpy otherRunning(&other, &ShareBar::runningChanged);
    other.autoStart();
    EXPECT_EQ(other.findChild<QLabel*>(QStringLiteral("barStatusLabel"))->text(),
              u("⚠️ 收歌服务未自动开启：8000 端口被占用（可能是旧版转换器服务），可点右侧按钮重试"));
    EXPECT_FALSE(other.findChild<QPushButton*>(QStringLiteral("barToggleButton"))->isChecked());
    EXPECT_TRUE(otherRunning.isEmpty());
}

TEST_F(ShareBarTest, TheRunningLineNamesTheMainAddressFirstAndTheOthersAfterIt)
{
    const struct {
        const char* what;
        // An empty main address is replaced by a fixed text saying that no IP was obtained, while
        // the line still reads as running.
        const char* main;
        QStringList reachable;
        ShareBar::CatalogueCounts counts;
        const char* text;
    } cases[] = {
        {"one address", "192.168.1.20", {"192.168.1.20"}, {12, 3}, kOnOneAddress},
        {"two addresses", "192.168.1.20", {"10.0.0.5", "192.168.1.20"}, {12, 3},
         "📡 手机收歌：已开启 ●  本机IP：192.168.1.20  其它：10.0.0.5  曲库 12 首 · 歌单 3 个"},
        {"three addresses", "10.0.0.5", {"192.168.1.20", "10.0.0.5", "172.16.0.9"}, {0, 0},
         "📡 手机收歌：已开启 ●  本机IP：10.0.0.5  其它：192.168.1.20, 172.16.0.9  曲库 0 首 · 歌单 0 个"},
        {"no address", "", {}, {1234, 1}, "📡 手机收歌：已开启 ●  本机IP：未获取到IP  曲库 1234 首 · 歌单 1 个"},
    };
    // Set directly, without start(), to show that refresh() takes the state from the service and
    // not from earlier clicks. The button's checked state follows it as well.
    service.running = true;
    for (const auto& c : cases) {
        service.main = u(c.main);
        service.reachable = c.reachable;
        counts = c.counts;
        bar->refresh();
        EXPECT_EQ(status->text(), u(c.text)) << c.what;
        EXPECT_TRUE(button->isChecked()) << c.what;
    }
    service.running = false;
    bar->refresh();
    EXPECT_EQ(status->text(), u(kOff));
    EXPECT_FALSE(button->isChecked());
}

} // namespace
} // namespace aurel
