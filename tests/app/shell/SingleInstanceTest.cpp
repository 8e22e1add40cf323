/*
 * Starts several instances on one socket path inside one process and checks which of them claims
 * it, which is told it is a duplicate, and how often the first is asked to come forward. Two
 * results are kept apart throughout: claim() says whether the program may go on, guarding()
 * whether the path is really held. An instance that cannot listen therefore still claims, but does
 * not guard. The paths lie in a temporary folder, passed in directly or reached through the
 * environment.
 */
#include "app/services/SingleInstance.h"
#include "tests/support/ScopedEnv.h"

#include "tests/support/QtWait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace aurel {
namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works with a path
        // outside its own folder.
        ASSERT_TRUE(dir.isValid());
        path = dir.path() + QStringLiteral("/AurelPlayer.SingleInstance");
    }

    QTemporaryDir dir;
    QString path;
};

TEST_F(SingleInstanceTest, ASecondStartIsTheDuplicateAndAsksTheFirstToComeForward)
{
    SingleInstance first(path, nullptr);
    int asked = 0;
    QObject::connect(&first, &SingleInstance::activationRequested, [&] { ++asked; });
    ASSERT_TRUE(first.claim());
    EXPECT_TRUE(first.guarding());

    SingleInstance second(path, nullptr);
    EXPECT_FALSE(second.claim()) << "a running first instance makes the second a duplicate";
    EXPECT_FALSE(second.guarding());
    // The request may arrive only once events are handled, so the count is waited for and not read
    // straight after claim().
    EXPECT_TRUE(test::waitUntil([&] { return asked == 1; }));

    // Every later start is answered the same way.
    SingleInstance third(path, nullptr);
    EXPECT_FALSE(third.claim());
    EXPECT_TRUE(test::waitUntil([&] { return asked == 2; }));
    // A fourth start's request comes after anything the earlier ones still sent.
    SingleInstance fourth(path, nullptr);
    EXPECT_FALSE(fourth.claim());
    // Waiting for "at least 3" ends even when the count jumps past 3; the exact comparison below
    // then reports the real number instead of a timeout.
    EXPECT_TRUE(test::waitUntil([&] { return asked >= 3; }));
    EXPECT_EQ(asked, 3) << "one request per start";
}

TEST_F(SingleInstanceTest, WhatALeftoverOfAnEndedRunLeavesAtThePathDoesNotBlockTheNextStart)
{
    enum class Leftover { DeadSocket, PlainFile, EndedInstance };
    for (Leftover leftover : {Leftover::DeadSocket, Leftover::PlainFile, Leftover::EndedInstance}) {
        SCOPED_TRACE(int(leftover));
        // Clears what the round before left; in the first round there is nothing to remove, so the
        // result is not looked at.
        QFile::remove(path);
        if (leftover == Leftover::DeadSocket) {
            // A socket file whose process died without removing it.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            ASSERT_GE(fd, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const QByteArray name = QFile::encodeName(path);
            // Strictly less, because the zeroed address must keep one zero byte after the name:
            // with the 108 bytes Linux gives sun_path, 107 are usable.
            ASSERT_LT(size_t(name.size()), sizeof(address.sun_path));
            std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
            // bind() creates the file and close() leaves it there. Nobody listens behind it, so a
            // connection is refused although the path exists.
            ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
            ::close(fd);
        } else if (leftover == Leftover::PlainFile) {
            // Opening for writing is enough to create an empty file, which is no socket at all.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        } else {
            // Goes out of scope at the end of this branch, so it has ended before the next
            // instance claims the path.
            SingleInstance ended(path, nullptr);
            ASSERT_TRUE(ended.claim());
        }

        SingleInstance next(path, nullptr);
        EXPECT_TRUE(next.claim());
        EXPECT_TRUE(next.guarding()) << "the next start guards the name again";
        // A further start being turned away proves that the path is answered again, beyond what
        // guarding() reports.
        SingleInstance after(path, nullptr);
        EXPECT_FALSE(after.claim());
    }
}

TEST_F(SingleInstanceTest, TheSocketLivesInTheUsersRuntimeFolderAndOnlyTheUserCanUseIt)
{
    const QString runtime = dir.path() + QStringLiteral("/runtime");
    ASSERT_TRUE(QDir().mkdir(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    // Has to be set before socketPath() and the guard below use it, and outlives the guard, which
    // is destroyed first.
    const test::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", QFile::encodeName(runtime).constData());
    EXPECT_EQ(SingleInstance::socketPath(), runtime + QStringLiteral("/AurelPlayer.SingleInstance"));

    // Built without a path; the checks that follow show that it uses the one socketPath() gives.
    SingleInstance guard;
    ASSERT_TRUE(guard.claim());
    ASSERT_TRUE(guard.guarding());
    const QFileInfo socket(runtime + QStringLiteral("/AurelPlayer.SingleInstance"));
    ASSERT_TRUE(socket.exists());
    // Only the group and other bits are compared, so the owner's own permissions may be anything.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                            | QFileDevice::ReadOther | QFileDevice::WriteOther
                                            | QFileDevice::ExeOther;
    EXPECT_EQ(socket.permissions() & others, QFileDevice::Permissions()) << "other users could reach the socket";
}

TEST_F(SingleInstanceTest, ARuntimeFolderHeldByAnotherUserLeavesThePlayerUnguardedNotCaught)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "handing a folder to another user needs root";
    // No XDG_RUNTIME_DIR: the runtime folder is "runtime-<user>" in the temporary
    // folder, where another user may have made it first.
    const test::ScopedEnv noRuntimeDir("XDG_RUNTIME_DIR", nullptr);
    const test::ScopedEnv tmpdir("TMPDIR", QFile::encodeName(dir.path()).constData());
    const passwd* me = ::getpwuid(::geteuid());
    ASSERT_NE(me, nullptr);
    const QString squatted = dir.path() + QStringLiteral("/runtime-") + QString::fromLocal8Bit(me->pw_name);
    ASSERT_TRUE(QDir().mkdir(squatted, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    constexpr uid_t kNobody = 65534;
    // Root can enter the folder whatever its mode says, so the refusal checked below has to come
    // from the owner and not from a failed access.
    ASSERT_EQ(::chown(QFile::encodeName(squatted).constData(), kNobody, kNobody), 0);

    EXPECT_TRUE(SingleInstance::socketPath().isEmpty()) << SingleInstance::socketPath().toStdString();
    SingleInstance guard;
    EXPECT_TRUE(guard.claim()) << "the player still starts";
    EXPECT_FALSE(guard.guarding());
    // Nothing may be created in a folder that belongs to somebody else.
    EXPECT_FALSE(QFileInfo::exists(squatted + QStringLiteral("/AurelPlayer.SingleInstance")));
}

TEST_F(SingleInstanceTest, ANameThatCannotBeListenedOnLeavesThePlayerRunningUnguarded)
{
    // The folder "missing" is never made, so no socket file can be created there.
    SingleInstance guard(dir.path() + QStringLiteral("/missing/AurelPlayer.SingleInstance"), nullptr);
    EXPECT_TRUE(guard.claim());
    EXPECT_FALSE(guard.guarding());

    // An empty path is what socketPath() gives when the runtime folder is unusable; it must end
    // the same way, started but unguarded.
    SingleInstance noPath(QString(), nullptr);
    EXPECT_TRUE(noPath.claim());
    EXPECT_FALSE(noPath.guarding());
}

} // namespace
} // namespace aurel
