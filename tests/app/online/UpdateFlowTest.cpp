/*
 * Takes UpdateFlow through a whole update, from the check over the question, the download and the
 * checksum to the hand-over of the installer, against a local update service. A test calls
 * makeFlow() and offer(), queues its answers and starts the check. The flow's message boxes are
 * then answered and recorded by the fixture while the test waits on the updater's signals. The
 * outcome is read from the button, the recorded boxes, the requests the server saw and the
 * hand-over's list. Spies have to exist before the check starts, or its signals would be missed.
 */
#include "app/online/UpdateFlow.h"
#include "app/shell/DarkDialogs.h"
#include "core/online/OnlineService.h"
#include "core/online/Updater.h"
#include "platform/ui/InstallerHandOver.h"

#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/QtWait.h"
#include "tests/support/Screenshot.h"
#include "tests/support/ScopedSetting.h"
#include "tests/support/UpdateService.h"
#include "tests/support/Utf8Text.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <deque>
#include <memory>
#include <vector>

namespace aurel {
namespace {

using test::HttpRequest;
using test::LoopbackHttpServer;
using test::ModalAnswerer;

using test::u;

// 19 bytes repeated 5000 times, 95,000 in all. The served file, the matching checksum and the
// final comparison of contents all use this one array.
const QByteArray kInstaller = QByteArray("MZ installer bytes ").repeated(5000);
// Markup in the service's texts must reach the user as the characters it is.
const QString kVersionName = u("2.2.0 <b>测试</b>");
// Holds a line break and a link, so a box that guessed the format from the text could turn it into
// markup.
const QString kNote = u("修复若干问题\n<a href=\"file:///etc/passwd\">点此</a>");

using test::sha256Hex;

// Records what it was asked to open and answers as told.
class RecordingHandOver final : public InstallerHandOver {
public:
    // The list belongs to the caller and must outlive this object. A call is noted before the
    // answer is given, so a hand-over that fails is counted as well.
    RecordingHandOver(std::vector<QString>* calls, bool works) : calls(calls), works(works) {}
    bool handOver(const QString& installerPath) override
    {
        calls->push_back(installerPath);
        return works;
    }

private:
    std::vector<QString>* calls;
    bool works;
};

// A copy of what the test needs, since the box itself is gone once it has been answered.
struct SeenBox {
    QString title;
    QString text;
    Qt::TextFormat format;
};

// The update button in a window of its own, its updater talking to an update service
// on 127.0.0.1, and a hand-over that records instead of opening a file manager. Every
// message box is answered from `answers` in order (OK when none is left) and recorded.
class UpdateFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(update.isValid());
        window.resize(640, 420);
        button->setText(u("🔄 更新"));
        button->setToolTip(u("检查新版本"));
        window.show();
    }

    // Not part of SetUp(), because the result of the hand-over is fixed when the flow is built. A
    // second call replaces the flow but keeps the same button and updater.
    void makeFlow(bool handOverWorks = true)
    {
        flow = std::make_unique<UpdateFlow>(button, &window, updater,
                                            std::make_unique<RecordingHandOver>(&handedOver, handOverWorks));
    }

    // The checksum is passed in and not computed here, so a test can announce one that does not
    // fit the installer being served.
    void offer(int code, const QString& sha256)
    {
        const QString url = update.installerUrl();
        QJsonObject description{{"versionCode", code}, {"versionName", kVersionName}, {"note", kNote},
                                {"url", url}, {"sha256", sha256}};
        pages["/update/version_desktop.json"] = QJsonDocument(description).toJson();
        pages["/AurelApp_Setup_latest.exe"] = kInstaller;
    }

    // Adds 1 for each request whose target is exactly the installer's path; requests for the
    // description do not count.
    int installerRequests() const
    {
        int count = 0;
        for (const HttpRequest& request : server.requests())
            count += request.target == "/AurelApp_Setup_latest.exe";
        return count;
    }

    // The check or download has come to rest: nothing is in flight and every posted
    // report has been handled.
    void settle(QSignalSpy& spy)
    {
        // Accepts a signal that came before the wait began, as long as the spy was already there.
        // A failed ASSERT returns from this helper only, and the test goes on.
        ASSERT_TRUE(test::waitUntil([&] { return spy.count() > 0; }));
        ASSERT_TRUE(test::waitForPostedEvents());
    }

    test::UpdateService update;
    // These three are references into the update service, which therefore has to be declared above
    // them. They only shorten the names.
    QTemporaryDir& temp = update.temp;
    std::map<QByteArray, QByteArray>& pages = update.pages;
    LoopbackHttpServer& server = update.http;

    QWidget window;
    QPushButton* button = new QPushButton(&window);
    Updater* updater = new Updater(&window);
    std::vector<QString> handedOver;
    // Declared after the window and the list of hand-overs, so it is destroyed before them: it was
    // given the button and the updater, which the window owns, and its hand-over writes into that
    // list.
    std::unique_ptr<UpdateFlow> flow;

    std::deque<QMessageBox::StandardButton> answers;
    std::vector<SeenBox> boxes;
    // Where the first question is saved as a picture, when set.
    QString questionShot;
    // Comes last because the handler uses the answers, the boxes and the picture's path, which
    // must exist as long as it can be called.
    ModalAnswerer answerer{[this](QWidget* modal) {
                               auto* box = qobject_cast<QMessageBox*>(modal);
                               // Another kind of modal is closed without being recorded, so it
                               // neither blocks the test nor changes the number of boxes.
                               if (!box) {
                                   modal->close();
                                   return;
                               }
                               boxes.push_back({box->windowTitle(), box->text(), box->textFormat()});
                               // The path is cleared after the first question, so later questions
                               // do not overwrite the picture.
                               if (!questionShot.isEmpty() && box->icon() == QMessageBox::Question) {
                                   box->grab().save(questionShot);
                                   questionShot.clear();
                               }
                               QMessageBox::StandardButton answer = QMessageBox::Ok;
                               if (!answers.empty()) {
                                   answer = answers.front();
                                   answers.pop_front();
                               }
                               // The queued answer must be a button the box really has, since
                               // button() gives null for one it lacks. The box is recorded first
                               // because this click closes it.
                               box->button(answer)->click();
                           },
                           ModalAnswerer::Count::Every};
};

TEST_F(UpdateFlowTest, ANewerVersionIsAskedForDownloadedVerifiedAndHandedOverBeforeTheProgramQuits)
{
    // The program's own dark dialogs, as the user sees them.
    style::installDarkDialogs(qApp);
    makeFlow();
    offer(218, sha256Hex(kInstaller));
    const QString shotDir = qEnvironmentVariable("AUREL_TEST_SHOT_DIR", temp.path());
    questionShot = shotDir + QStringLiteral("/update_question.png");
    // One answer per box, in order: Yes to the question, then OK to the box that follows the
    // download.
    answers = {QMessageBox::Yes, QMessageBox::Ok};
    QSignalSpy quit(flow.get(), &UpdateFlow::quitRequested);

    // The argument says whether the check is silent; false stands for a check the user asked for.
    flow->startUpdateCheck(false);
    ASSERT_TRUE(test::waitUntil([&] { return quit.count() == 1; }, 20000)) << "boxes seen: " << boxes.size();

    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].title, u("发现新版本"));
    EXPECT_EQ(boxes[0].text, u("奥瑞播放器 新版本 %1 已发布\n\n%2\n\n是否现在下载更新？").arg(kVersionName, kNote));
    EXPECT_EQ(boxes[0].format, Qt::PlainText) << "the version and note are shown as they are, never as markup";
    EXPECT_EQ(boxes[1].title, u("更新"));
    EXPECT_EQ(boxes[1].format, Qt::PlainText);

    ASSERT_EQ(handedOver.size(), 1u) << "the verified file was handed over before the quit";
    EXPECT_EQ(handedOver[0], Updater::installerPath());
    EXPECT_TRUE(handedOver[0].startsWith(temp.path() + QStringLiteral("/aurel-")));
    QFile installer(handedOver[0]);
    ASSERT_TRUE(installer.open(QIODevice::ReadOnly));
    // Compared inside EXPECT_TRUE, so a difference does not print two arrays of 95,000 bytes.
    EXPECT_TRUE(installer.readAll() == kInstaller);
    EXPECT_EQ(installerRequests(), 1);

    QString why;
    // The size of a message box depends on its text and font, so the picture's own width and
    // height are passed on as the expected ones.
    const QImage shot(shotDir + QStringLiteral("/update_question.png"));
    EXPECT_TRUE(test::isRealScreenshot(shotDir + QStringLiteral("/update_question.png"), shot.width(), shot.height(), &why))
        << why.toStdString();
}

TEST_F(UpdateFlowTest, AnInstallerThatDoesNotMatchItsChecksumIsDeletedAndNothingIsHandedOver)
{
    makeFlow();
    // The checksum of some other text: the download itself succeeds, and only the comparison
    // afterwards can fail.
    offer(218, sha256Hex("not this installer"));
    answers = {QMessageBox::Yes};
    QSignalSpy quit(flow.get(), &UpdateFlow::quitRequested);
    QSignalSpy progress(updater, &Updater::downloadProgress);

    flow->startUpdateCheck(false);
    // The signal's first value carries more than progress: values below kNoTotal mark how a
    // download ended. The wait takes any of them, and the button's text then tells that it was the
    // checksum.
    ASSERT_TRUE(test::waitUntil([&] { return !progress.isEmpty() && progress.last().at(0).toInt() < Updater::kNoTotal; },
                                20000));
    ASSERT_TRUE(test::waitForPostedEvents());
    EXPECT_EQ(installerRequests(), 1);
    EXPECT_EQ(button->text(), u("🔄 发现新版 %1（校验失败）").arg(kVersionName));
    EXPECT_TRUE(handedOver.empty());
    EXPECT_EQ(quit.count(), 0);
    EXPECT_FALSE(QFileInfo::exists(Updater::installerPath()));
    EXPECT_EQ(boxes.size(), 1u) << "only the question";
}

TEST_F(UpdateFlowTest, AnOlderVersionChangesNothingAndOnlyTheUserHearsSo)
{
    // Each pass gets a new flow and an emptied list of boxes, so the silent pass cannot influence
    // the other one.
    for (const bool silent : {true, false}) {
        SCOPED_TRACE(silent ? "silent" : "asked by the user");
        makeFlow();
        boxes.clear();
        // 217 already counts as up to date, while the 218 of the other tests counts as newer.
        offer(217, sha256Hex(kInstaller));
        QSignalSpy upToDate(updater, &Updater::upToDate);
        flow->startUpdateCheck(silent);
        settle(upToDate);
        if (silent) {
            EXPECT_TRUE(boxes.empty());
        } else {
            // The signal may arrive before the box is opened, so the box is waited for. The silent
            // pass needs no such wait, as settle() has let the queued work run.
            ASSERT_TRUE(test::waitUntil([&] { return !boxes.empty(); }));
            EXPECT_EQ(boxes[0].title, u("检查更新"));
            EXPECT_EQ(boxes[0].text, u("已是最新版本"));
        }
        EXPECT_EQ(button->text(), u("🔄 更新"));
        EXPECT_EQ(installerRequests(), 0);
    }
}

TEST_F(UpdateFlowTest, WithoutAServiceTheSilentCheckSaysNothingAndTheUsersCheckSaysItFailed)
{
    // Points the check at a port where nothing listens, for this test only, so the connection
    // fails without leaving the machine.
    test::ScopedSetting nowhere(online::kUpdateBaseKey,
                                QStringLiteral("http://127.0.0.1:%1").arg(LoopbackHttpServer::closedPort()));
    // Here one flow serves both passes: a silent failure must not keep the user's own check from
    // running and reporting.
    makeFlow();
    for (const bool silent : {true, false}) {
        SCOPED_TRACE(silent ? "silent" : "asked by the user");
        boxes.clear();
        QSignalSpy failed(updater, &Updater::checkFailed);
        flow->startUpdateCheck(silent);
        settle(failed);
        if (silent) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return !boxes.empty(); }));
            EXPECT_EQ(boxes[0].title, u("检查更新"));
            EXPECT_EQ(boxes[0].text, u("检查失败：无法连接更新服务器（网络不可用或服务器未放文件）"));
        }
        EXPECT_EQ(button->text(), u("🔄 更新"));
    }
}

TEST_F(UpdateFlowTest, ASilentCheckOnlyAnnouncesTheVersionAndTheButtonAsksLater)
{
    makeFlow();
    offer(218, sha256Hex(kInstaller));
    QSignalSpy available(updater, &Updater::updateAvailable);
    flow->startUpdateCheck(true);
    settle(available);
    EXPECT_TRUE(boxes.empty());
    // The button carries the news after a silent check: text, tooltip and colour change, and no
    // box appears.
    EXPECT_EQ(button->text(), u("🔄 发现新版 %1").arg(kVersionName));
    EXPECT_EQ(button->toolTip(), u("点击下载并安装新版本"));
    EXPECT_TRUE(button->styleSheet().contains(QLatin1String("#ffb020")));

    answers = {QMessageBox::No};
    // The flow remembers the version it found, so this call leads straight to the question. That
    // is why the updateAvailable count below is still 1.
    flow->startUpdateCheck(false);
    ASSERT_TRUE(test::waitUntil([&] { return !boxes.empty(); }));
    EXPECT_EQ(boxes[0].title, u("发现新版本"));
    // Queued work runs first, so a download started in spite of "No" would have had its chance to
    // show up in the count.
    ASSERT_TRUE(test::waitForPostedEvents());
    EXPECT_EQ(installerRequests(), 0) << "\"No\" downloads nothing";
    EXPECT_EQ(available.count(), 1) << "a known version is asked for without a new check";
}

TEST_F(UpdateFlowTest, AFailedDownloadCanBeTriedAgainFromTheButton)
{
    makeFlow();
    offer(218, sha256Hex(kInstaller));
    // Taken away after offer(), so the description is still served and the question comes, but the
    // request for the installer meets an error page.
    pages.erase("/AurelApp_Setup_latest.exe");
    answers = {QMessageBox::Yes};
    QSignalSpy progress(updater, &Updater::downloadProgress);
    flow->startUpdateCheck(false);
    // Waits for this very outcome, unlike the checksum test, which accepts any value that ends a
    // download.
    ASSERT_TRUE(test::waitUntil([&] { return !progress.isEmpty() && progress.last().at(0).toInt() == Updater::kDownloadFailed; },
                                20000));
    ASSERT_TRUE(test::waitForPostedEvents());
    EXPECT_EQ(button->text(), u("🔄 发现新版 %1（下载失败）").arg(kVersionName));
    EXPECT_EQ(button->toolTip(), u("网络异常或下载中断，点击重试"));
    EXPECT_FALSE(QFileInfo::exists(Updater::installerPath())) << "the error page is not kept as an installer";

    // "No" ends the second round at the question, which is enough to show that a failed download
    // leaves the update on offer. The boxes are not cleared, so that question is the second entry.
    answers = {QMessageBox::No};
    flow->startUpdateCheck(false);
    ASSERT_TRUE(test::waitUntil([&] { return boxes.size() == 2; }));
    EXPECT_EQ(boxes[1].title, u("发现新版本"));
}

TEST_F(UpdateFlowTest, WhenTheHandOverFailsTheProgramStaysAndSaysWhereTheInstallerIs)
{
    // The hand-over will note the path and then report failure.
    makeFlow(false);
    offer(218, sha256Hex(kInstaller));
    // Three boxes are expected: the two of a successful update, and one more that names the path
    // of the installer.
    answers = {QMessageBox::Yes, QMessageBox::Ok, QMessageBox::Ok};
    QSignalSpy quit(flow.get(), &UpdateFlow::quitRequested);
    flow->startUpdateCheck(false);
    ASSERT_TRUE(test::waitUntil([&] { return boxes.size() == 3; }, 20000));
    ASSERT_TRUE(test::waitForPostedEvents());
    ASSERT_EQ(handedOver.size(), 1u);
    EXPECT_TRUE(boxes[2].text.contains(Updater::installerPath())) << boxes[2].text.toStdString();
    EXPECT_EQ(quit.count(), 0);
    // Unlike a file with a wrong checksum, which is deleted, this one passed the check and is kept
    // so that the user can start it by hand.
    EXPECT_TRUE(QFileInfo::exists(Updater::installerPath())) << "the verified file stays for the user";
}

} // namespace
} // namespace aurel
