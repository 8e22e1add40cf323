/*
 * Follows a crash from the dying process to the upload. A forked child calls crash::install() and
 * dies, which leaves a line in the pending file; the parent then calls crash::flushPending(),
 * which sends the records to the crash service and removes the file. Child and parent share
 * nothing but that file, in a temporary folder that LOCALAPPDATA points to. The service's address
 * comes from the setting online::kCrashBaseKey, which has to be set before the flush.
 */
#include "core/online/CrashCapture.h"
#include "core/online/OnlineService.h"

#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ProgramText.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/QtWait.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScopedSetting.h"
#include "tests/support/SmallFile.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <exception>

namespace aurel {
namespace {

using test::HttpRequest;
using test::LoopbackHttpServer;

// Reads a page that may not be read: a real segmentation fault, not undefined
// behaviour that a sanitizer would report first.
void faultOnForbiddenPage()
{
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // Without the page the child exits with a code instead of dying by SIGSEGV, so the death test
    // fails rather than passing for the wrong reason.
    if (page == MAP_FAILED)
        std::_Exit(3);
    // The volatile access keeps the compiler from leaving the read out.
    const int value = *static_cast<volatile int*>(page);
    // Reached only if the read did not fault; a normal exit then fails the death test too.
    std::_Exit(value);
}

// A missing file and an empty one both give an empty array, which the callers' checks of the
// content then reject.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The local data folder of the test's own (LOCALAPPDATA), and a crash service on
// 127.0.0.1 that answers every upload with 200.
class CrashCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(localData.isValid());
        ASSERT_TRUE(server.listening());
        // "fast" forks the child without starting the program anew. The "threadsafe" style would
        // run the test again from its start, with another temporary folder, and the parent would
        // not find the child's record.
        GTEST_FLAG_SET(death_test_style, "fast");
    }

    // Spelled out instead of taken from crash::pendingPath(), so that the location is checked
    // independently.
    QString pendingFile() const { return localData.path() + QStringLiteral("/AurelPlayer/crash_pending.txt"); }

    // What the service has received once every request sent to it so far has been
    // answered and its reply deleted.
    std::vector<QByteArray> uploadsWhenAnswered()
    {
        // Not an ASSERT, which can only be used in a function that returns void.
        EXPECT_TRUE(test::waitUntil([&] { return server.clientReplyCount() == 0; }));
        std::vector<QByteArray> targets;
        for (const HttpRequest& request : server.requests())
            targets.push_back(request.target);
        return targets;
    }

    // The order of these members matters: env reads the path of localData, so the folder must be
    // created first, and it is destroyed after env.
    QTemporaryDir localData;
    test::ScopedEnv env{"LOCALAPPDATA", QFile::encodeName(localData.path()).constData()};
    LoopbackHttpServer server{[](const HttpRequest&, QTcpSocket* socket) {
        LoopbackHttpServer::respond(socket, 200, "OK", "ok");
    }};
};

TEST_F(CrashCaptureTest, PendingFileLivesInTheLocalDataFolder)
{
    EXPECT_EQ(crash::pendingPath(), pendingFile());
}

TEST_F(CrashCaptureTest, AFaultingChildLeavesOneRecordThatTheNextFlushUploadsOnceWithTheExactQuery)
{
    // The handlers are installed in the child only. After writing its record the child must still
    // die by SIGSEGV, so a handler that swallowed the signal or exited normally would fail here.
    EXPECT_EXIT(
        {
            crash::install();
            faultOnForbiddenPage();
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    const QByteArray record = readAll(pendingFile());
    // Anchored at both ends, so the file holds exactly one record: the kind, the signal number (11
    // is SIGSEGV), 16 upper-case hex digits and CR LF.
    ASSERT_TRUE(QRegularExpression(QStringLiteral("^signal\\|11\\|[0-9A-F]{16}\\r\\n$"))
                    .match(QString::fromLatin1(record))
                    .hasMatch())
        << record.toStdString();

    test::ScopedSetting base(online::kCrashBaseKey, server.url(QString()).toString());
    crash::flushPending();
    EXPECT_FALSE(QFileInfo::exists(pendingFile())) << "a record is consumed by the flush that reads it";
    const std::vector<QByteArray> uploads = uploadsWhenAnswered();
    ASSERT_EQ(uploads.size(), 1u);

    // "signal|11|" is 10 characters long, so the 16 digits start at index 10; the match above
    // makes sure they are there.
    const QByteArray address = record.mid(10, 16);
    // The child was forked with the test's layout (the "fast" death test): the fault's
    // instruction is in this program's code, unlike the page it read.
    bool parsed = false;
    const qulonglong faultedAt = address.toULongLong(&parsed, 16);
    ASSERT_TRUE(parsed) << address.toStdString();
    EXPECT_NE(faultedAt, 0u) << "a real fault has an instruction address";
    EXPECT_TRUE(test::insideProgramText(std::uintptr_t(faultedAt)))
        << address.toStdString() << " is not in the test program's code";
    // Built from the same system calls on the running machine, so the exact comparison below holds
    // on whatever computer runs the test.
    const QByteArray machine = QUrl::toPercentEncoding(QSysInfo::prettyProductName() + QStringLiteral(" | ")
                                                       + QSysInfo::machineHostName());
    EXPECT_TRUE(machine.contains("%20%7C%20")) << "the separator goes out encoded";
    // The record goes out without its CR LF and with each "|" as %7C.
    EXPECT_EQ(uploads[0], "/crash?ver=2.1.7&dev=" + machine + "&err=signal%7C11%7C" + address + "&platform=desktop");

    // The server keeps its list of requests, so the count stays at 1 only if this second flush
    // sends nothing.
    crash::flushPending();
    EXPECT_EQ(uploadsWhenAnswered().size(), 1u) << "a record is uploaded once";
}

TEST_F(CrashCaptureTest, TerminateAndAbortAreRecordedTooAndEveryCrashAddsItsLine)
{
    // The recorded terminate ends in a plain exit with code 1, not in the SIGABRT that
    // std::terminate() raises by default.
    EXPECT_EXIT(
        {
            crash::install();
            std::terminate();
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            crash::install();
            std::abort();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    // Splitting "A\r\nB\r\n" at the line feed gives "A\r", "B\r" and an empty rest, hence three
    // parts for two records.
    const QList<QByteArray> lines = readAll(pendingFile()).split('\n');
    ASSERT_EQ(lines.size(), 3) << "two lines, each ended by CR LF";
    // A terminate has no signal and no faulting address, so both are written as zeros.
    EXPECT_EQ(lines[0], "terminate|0|0000000000000000\r");
    EXPECT_TRUE(lines[1].startsWith("signal|6|")) << lines[1].toStdString();
    EXPECT_EQ(lines[2], "");
}

TEST_F(CrashCaptureTest, FlushSendsTheFirstFiveRecordsAndNothingThatIsNotARecord)
{
    const QByteArray valid = "signal|11|0000000000001234\r\n";
    // Seven records among two blank lines and one foreign line. If skipped lines counted towards
    // the five, only the first record and the terminate would be sent.
    const QByteArray file = "\r\n" + valid + "HOME=/root\r\n" + "terminate|0|0000000000000000\r\n\n" + valid + valid
                            + valid + valid + valid;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(pendingFile()).path()));
    ASSERT_TRUE(test::writeSmallFile(pendingFile(), file));

    test::ScopedSetting base(online::kCrashBaseKey, server.url(QString()).toString());
    crash::flushPending();
    const std::vector<QByteArray> uploads = uploadsWhenAnswered();
    ASSERT_EQ(uploads.size(), 5u);
    EXPECT_TRUE(uploads[0].contains("&err=signal%7C11%7C0000000000001234&"));
    EXPECT_TRUE(uploads[1].contains("&err=terminate%7C0%7C0000000000000000&")) << "blank and foreign lines are skipped";
    for (const QByteArray& upload : uploads)
        EXPECT_FALSE(upload.contains("HOME")) << upload.toStdString();
    // The file goes as a whole: the two records beyond the fifth are not kept for a later flush.
    EXPECT_FALSE(QFileInfo::exists(pendingFile()));
}

TEST_F(CrashCaptureTest, WithoutACrashServiceNothingIsReadOrSent)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(pendingFile()).path()));
    ASSERT_TRUE(test::writeSmallFile(pendingFile(), "signal|11|0000000000001234\r\n"));
    // The service's address is deliberately not set in this test, unlike in the others that flush.
    crash::flushPending();
    EXPECT_TRUE(QFileInfo::exists(pendingFile())) << "kept for a run that has a service to send it to";
    EXPECT_TRUE(uploadsWhenAnswered().empty());
}

} // namespace
} // namespace aurel
