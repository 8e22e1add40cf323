#include "app/MainWindow.h"
#include "app/library/LibraryPanel.h"
#include "app/share/ShareBar.h"
#include "core/lan/LanServer.h"
#include "core/playlists/Store.h"
#include "platform/settings/Settings.h"

#include "tests/support/WindowUnderTest.h"
#include "tests/support/FileDialogChoice.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/PrivateSettingsFolder.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/QtWait.h"
#include "tests/support/ScopedSwitch.h"
#include "tests/support/SmallFile.h"
#include "tests/support/Utf8Text.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>

namespace aurel {
namespace {

using test::u;

// The body of a GET answered by the window's server on 127.0.0.1 (empty when it did
// not answer).
QByteArray get(int port, const QByteArray& target)
{
    const QByteArray answer = test::exchange(port, "GET " + target + " HTTP/1.1\r\nHost: pc\r\n\r\n");
    const qsizetype bodyAt = answer.indexOf("\r\n\r\n");
    return bodyAt < 0 ? QByteArray() : answer.mid(bodyAt + 4);
}

QStringList jsonStrings(const QJsonValue& array)
{
    QStringList out;
    for (const QJsonValue& value : array.toArray())
        out << value.toString();
    return out;
}

// Whether this process could listen on the port of 127.0.0.1 itself.
bool portIsFree(int port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, quint16(port));
}

// The program's window with its LAN service, on settings and data of the test's own,
// the playlist store emptied and a shared folder of the test's own. The test program
// puts the service on 127.0.0.1 and ports the system picks (see TestMain). Qt fixes the
// settings folder at the first settings object of the process: one private folder for
// the whole program, emptied before each test.
class SharingInWindowTest : public test::PrivateSettingsSuite {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        const QByteArray data = QFile::encodeName(at(QStringLiteral("data")));
        dataEnv = std::make_unique<test::ScopedSwitch>("AUREL_DATA_DIR", data.constData());
        ASSERT_TRUE(QDir().mkpath(shareDir()));
        openSettings()->clear();
        openSettings()->setValue(QStringLiteral("shareDir"), shareDir());
    }
    void TearDown() override { openSettings()->clear(); }

    std::unique_ptr<test::WindowUnderTest> makeWindow()
    {
        auto window = std::make_unique<test::WindowUnderTest>();
        server = &window->application().lanServer();
        settingsLog = window->findChild<QLabel*>(QStringLiteral("shareLogLabel"));
        settingsStatus = window->findChild<QLabel*>(QStringLiteral("shareStatusLabel"));
        settingsToggle = window->findChild<QPushButton*>(QStringLiteral("shareToggleButton"));
        auto* bar = window->findChild<ShareBar*>(QStringLiteral("shareBar"));
        barStatus = bar ? bar->findChild<QLabel*>(QStringLiteral("barStatusLabel")) : nullptr;
        barButton = bar ? bar->findChild<QPushButton*>(QStringLiteral("barToggleButton")) : nullptr;
        library = window->findChild<LibraryPanel*>();
        return window;
    }
    bool everythingFound() const
    {
        return server && settingsLog && settingsStatus && settingsToggle && barStatus && barButton && library;
    }

    QString at(const QString& relative) const { return root.filePath(relative); }
    QString shareDir() const { return at(QStringLiteral("shared")); }
    // A file with these bytes; the service goes by names, not contents.
    QString song(const QString& path, const QByteArray& bytes = "ID3 not really a song")
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(test::writeSmallFile(path, bytes));
        return path;
    }
    QJsonObject json(const QByteArray& target) const
    {
        return QJsonDocument::fromJson(get(server->httpPort(), target)).object();
    }

    QTemporaryDir root;
    std::unique_ptr<test::ScopedSwitch> dataEnv;
    LanServer* server = nullptr;
    QLabel* settingsLog = nullptr;
    QLabel* settingsStatus = nullptr;
    QPushButton* settingsToggle = nullptr;
    QLabel* barStatus = nullptr;
    QPushButton* barButton = nullptr;
    LibraryPanel* library = nullptr;
};

TEST_F(SharingInWindowTest, TheWindowSharesAtStartAndTheCatalogueFollowsTheLibraryAndPlaylists)
{
    const auto window = makeWindow();
    ASSERT_TRUE(everythingFound());
    ASSERT_TRUE(server->isRunning()) << settingsLog->text().toStdString();
    const int port = server->httpPort();
    EXPECT_EQ(get(port, "/ping"), "AUREL-OK");
    EXPECT_TRUE(settingsLog->text().startsWith(u("📡 收歌服务已开启  http://")));
    EXPECT_TRUE(settingsLog->text().endsWith(u(":%1  （共享：%2）").arg(port).arg(shareDir())))
        << settingsLog->text().toStdString();
    // Bound to loopback, the bar names the one address phones could use.
    EXPECT_TRUE(barStatus->text().startsWith(u("📡 手机收歌：已开启 ●  本机IP：127.0.0.1  曲库"))) << barStatus->text().toStdString();
    EXPECT_TRUE(barStatus->text().endsWith(u("曲库 0 首 · 歌单 0 个"))) << barStatus->text().toStdString();
    EXPECT_TRUE(barButton->isChecked());
    EXPECT_EQ(settingsStatus->text(), u("状态：已开启（手机端「电脑歌曲」即可发现）"));
    EXPECT_TRUE(settingsToggle->isChecked());
    EXPECT_EQ(json("/list.json"), QJsonObject({{"files", QJsonArray()}}));

    // A song added to the library is offered by its name and served.
    const QString added = song(at(QStringLiteral("music/夜曲.mp3")), "first song bytes");
    library->addPaths({added});
    EXPECT_EQ(jsonStrings(json("/list.json").value("files")), QStringList({u("夜曲.mp3")}));
    EXPECT_EQ(get(port, "/%E5%A4%9C%E6%9B%B2.mp3"), "first song bytes");
    EXPECT_TRUE(barStatus->text().endsWith(u("曲库 1 首 · 歌单 0 个"))) << barStatus->text().toStdString();

    // A playlist made anywhere in the program is offered with its songs, also those
    // outside the library.
    const QString outside = song(at(QStringLiteral("other/b.flac")));
    plist::Store& store = window->application().playlists();
    const QString id = store.create(u("跑步"));
    store.addSongs(id, {added, outside});
    const QJsonObject lists = json("/lists.json");
    EXPECT_EQ(lists.value("lists").toArray(),
              QJsonArray({QJsonObject({{"files", QJsonArray({u("夜曲.mp3"), "b.flac"})}, {"name", u("跑步")}})}));
    const QJsonObject files = json("/list.json");
    EXPECT_EQ(jsonStrings(files.value("files")), QStringList({"b.flac", u("夜曲.mp3")}));
    EXPECT_EQ(jsonStrings(files.value("lists")), QStringList({u("跑步")}));
    EXPECT_TRUE(barStatus->text().endsWith(u("曲库 1 首 · 歌单 1 个"))) << barStatus->text().toStdString();

    store.remove(id);
    EXPECT_FALSE(json("/list.json").contains("lists"));
    // The library's clear button takes its songs off the catalogue too, once its
    // question is answered Yes.
    test::answerNextModal<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
    window->findChild<QPushButton*>(QStringLiteral("clearLibraryButton"))->click();
    EXPECT_EQ(json("/list.json"), QJsonObject({{"files", QJsonArray()}}));
    EXPECT_TRUE(barStatus->text().endsWith(u("曲库 0 首 · 歌单 0 个"))) << barStatus->text().toStdString();

    // Every request is logged on the settings page; a name a phone chose is shown as it
    // is, never read as markup.
    get(port, "/%3Cb%3Eloud%3C%2Fb%3E.mp3");
    const QString logged = u("📥 GET  <b>loud</b>.mp3");
    EXPECT_TRUE(test::waitUntil([&] { return settingsLog->text() == logged; })) << settingsLog->text().toStdString();
    EXPECT_EQ(settingsLog->textFormat(), Qt::PlainText);
}

TEST_F(SharingInWindowTest, SwitchingSharingOffFreesThePortAndQuittingClosesIt)
{
    auto window = makeWindow();
    ASSERT_TRUE(everythingFound());
    ASSERT_TRUE(server->isRunning());
    int port = server->httpPort();
    EXPECT_EQ(get(port, "/ping"), "AUREL-OK");

    settingsToggle->click();
    EXPECT_FALSE(server->isRunning());
    EXPECT_TRUE(portIsFree(port)) << "the HTTP port is closed";
    EXPECT_FALSE(settingsToggle->isChecked());
    EXPECT_EQ(settingsStatus->text(), u("状态：未开启"));
    EXPECT_EQ(barStatus->text(), u("📡 手机收歌：未开启"));
    EXPECT_FALSE(barButton->isChecked());

    // The bar's button starts it again, and the settings page follows.
    barButton->click();
    ASSERT_TRUE(server->isRunning());
    port = server->httpPort();
    EXPECT_EQ(get(port, "/ping"), "AUREL-OK");
    EXPECT_TRUE(settingsToggle->isChecked());

    window.reset();
    EXPECT_TRUE(portIsFree(port)) << "quitting closes the service's sockets";
}

TEST_F(SharingInWindowTest, APortHeldElsewhereIsToldAndTheWindowGoesOn)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    const QByteArray heldPort = QByteArray::number(holder.serverPort());
    const test::ScopedSwitch httpPort("AUREL_LAN_HTTP_PORT", heldPort.constData());

    const auto window = makeWindow();
    ASSERT_TRUE(everythingFound());
    EXPECT_FALSE(server->isRunning());
    EXPECT_EQ(settingsLog->text(), u("⚠️ 收歌服务未开启：%1 端口被占用").arg(holder.serverPort()));
    EXPECT_EQ(barStatus->text(),
              u("⚠️ 收歌服务未自动开启：8000 端口被占用（可能是旧版转换器服务），可点右侧按钮重试"));
    EXPECT_FALSE(barButton->isChecked());
    EXPECT_EQ(settingsStatus->text(), u("状态：未开启"));

    // The bar's button springs back while the port stays held.
    barButton->click();
    EXPECT_FALSE(server->isRunning());
    EXPECT_FALSE(barButton->isChecked());
    EXPECT_EQ(barStatus->text(), u("⚠️ 收歌服务启动失败：8000 端口被占用（可能是旧版服务），请关闭占用程序后重试"));
    EXPECT_FALSE(settingsToggle->isChecked());

    // So does the settings page's, with a warning.
    QString warning;
    test::answerNextModal<QMessageBox>([&](QMessageBox* box) {
        warning = box->windowTitle() + QLatin1Char('|') + box->text();
        box->accept();
    });
    settingsToggle->click();
    EXPECT_EQ(warning, u("共享|收歌服务启动失败（8000 端口被占用？）"));
    EXPECT_FALSE(server->isRunning());
    EXPECT_FALSE(settingsToggle->isChecked());
    EXPECT_EQ(settingsStatus->text(), u("状态：未开启"));

    // The window goes on: the library grows, and once the port is free sharing starts.
    library->addPaths({song(at(QStringLiteral("music/a.mp3")))});
    EXPECT_EQ(library->allFiles().size(), 1);
    holder.close();
    barButton->click();
    ASSERT_TRUE(server->isRunning());
    EXPECT_EQ(server->httpPort(), heldPort.toInt());
    EXPECT_EQ(jsonStrings(json("/list.json").value("files")), QStringList({"a.mp3"}));
    EXPECT_TRUE(settingsToggle->isChecked());
}

TEST_F(SharingInWindowTest, APickedShareFolderIsStoredServedAndSharedAgainAtTheNextStart)
{
    const QString picked = at(QStringLiteral("picked"));
    song(picked + QStringLiteral("/extra.flac"), "extra folder bytes");
    auto window = makeWindow();
    ASSERT_TRUE(everythingFound());
    ASSERT_TRUE(server->isRunning());
    EXPECT_EQ(server->sharedFolder(), shareDir()) << "the stored folder is shared at start";
    EXPECT_EQ(get(server->httpPort(), "/extra.flac"), QByteArray(R"({"error":"file not found"})"));

    QString notice;
    test::answerNextModal<QFileDialog>([&](QFileDialog* dialog) {
        // Picking while the service runs tells the user that phones see it on refresh.
        test::answerNextModal<QMessageBox>([&](QMessageBox* box) {
            notice = box->windowTitle() + QLatin1Char('|') + box->text();
            box->accept();
        });
        test::chooseInFileDialog(dialog, picked);
    });
    window->findChild<QPushButton*>(QStringLiteral("shareDirButton"))->click();
    EXPECT_EQ(notice, u("共享|共享目录已更新，手机端刷新即可看到新歌曲"));
    EXPECT_EQ(openSettings()->value(QStringLiteral("shareDir")).toString(), picked);
    EXPECT_EQ(server->sharedFolder(), picked);
    EXPECT_EQ(get(server->httpPort(), "/extra.flac"), "extra folder bytes");
    EXPECT_EQ(jsonStrings(json("/list.json").value("files")), QStringList({"extra.flac"}));
    EXPECT_TRUE(window->findChild<QLabel*>(QStringLiteral("shareSourceLabel"))->text().endsWith(picked));

    window.reset();
    window = makeWindow();
    ASSERT_TRUE(everythingFound());
    EXPECT_EQ(server->sharedFolder(), picked);
    EXPECT_EQ(get(server->httpPort(), "/extra.flac"), "extra folder bytes");
}

TEST_F(SharingInWindowTest, WithoutAStoredFolderOrAMusicFolderNoFileOfTheHomeFolderIsOffered)
{
    // A home of the test's own with files at its top and below it, and no Music folder.
    const QString home = at(QStringLiteral("home"));
    song(home + QStringLiteral("/top.mp3"), "a song at the top of home");
    song(home + QStringLiteral("/Documents/deep.flac"), "a song deep in home");
    const test::ScopedEnv homeEnv("HOME", QFile::encodeName(home).constData());
    openSettings()->remove(QStringLiteral("shareDir"));

    auto window = makeWindow();
    ASSERT_TRUE(everythingFound());
    ASSERT_TRUE(server->isRunning()) << settingsLog->text().toStdString();
    EXPECT_EQ(server->sharedFolder(), QString());
    EXPECT_EQ(json("/list.json"), QJsonObject({{"files", QJsonArray()}})) << "nothing of the home folder is listed";
    EXPECT_EQ(get(server->httpPort(), "/top.mp3"), QByteArray(R"({"error":"file not found"})"));
    EXPECT_EQ(get(server->httpPort(), "/Documents/deep.flac"), QByteArray(R"({"error":"file not found"})"));
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("shareSourceLabel"))->text(),
              u("共享来源：曲库 + 全部歌单（无需选择文件夹）"));
    EXPECT_TRUE(settingsLog->text().endsWith(u("（共享：未设置（在设置页选择共享目录））"))) << settingsLog->text().toStdString();
    EXPECT_FALSE(openSettings()->contains(QStringLiteral("shareDir"))) << "nothing is stored for the user";

    // The library and the playlists are shared as before.
    library->addPaths({song(at(QStringLiteral("music/a.mp3")))});
    plist::Store& store = window->application().playlists();
    store.addSongs(store.create(u("跑步")), {song(at(QStringLiteral("other/b.flac")))});
    EXPECT_EQ(jsonStrings(json("/list.json").value("files")), QStringList({"a.mp3", "b.flac"}));

    // Once a Music folder exists, the next start shares it.
    song(home + QStringLiteral("/Music/c.ogg"));
    window.reset();
    window = makeWindow();
    ASSERT_TRUE(everythingFound());
    EXPECT_EQ(server->sharedFolder(), home + QStringLiteral("/Music"));
    EXPECT_EQ(jsonStrings(json("/list.json").value("files")), QStringList({"a.mp3", "b.flac", "c.ogg"}));
}

} // namespace
} // namespace aurel
