#include "tests/support/TestAudio.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <string>

#include <cstdio>
#include <unistd.h>

namespace aurel {
namespace {

// "歌曲" in GBK: bytes that are not UTF-8, as archives made on Windows leave them.
const QByteArray kGbkName = "gbk\xb8\xe8\xc7\xfa";

struct Outcome {
    int exitCode = -1;
    QString output;
};

// Stands for the raw argument in the argument list of runWithRawArgument.
const QString kRaw = QStringLiteral("@RAW@");

// Runs the program in `folder` with `arguments`, kRaw standing for `rawArgument` given
// as raw bytes: the shell turns the octal escapes into the bytes, which a QString
// argument could not carry.
Outcome runWithRawArgument(const QStringList& arguments, const QByteArray& rawArgument, const QString& folder)
{
    QString escaped;
    for (const char c : rawArgument)
        escaped += QStringLiteral("\\0%1").arg(uint(uchar(c)), 3, 8, QLatin1Char('0'));
    QStringList shell{QStringLiteral("-c"),
                      QStringLiteral("cd \"$1\" && p=\"$2\" && raw=\"$(printf '%b' \"$3\")\" && shift 3 && "
                                     "for a do shift; if [ \"$a\" = \"%1\" ]; then set -- \"$@\" \"$raw\"; "
                                     "else set -- \"$@\" \"$a\"; fi; done && exec \"$p\" \"$@\"")
                          .arg(kRaw),
                      QStringLiteral("sh"), folder, QStringLiteral(AUREL_PROGRAM), escaped};
    shell += arguments;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("/bin/sh"), shell);
    Outcome run;
    if (!process.waitForFinished(90000)) {
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = process.exitCode();
    run.output = QString::fromUtf8(process.readAll());
    return run;
}

// A song whose name is not UTF-8, named on the command line: it plays, instead of being
// reported missing.
TEST(CommandLineNames, ASongNamedInBytesThatAreNotUtf8Plays)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray name = kGbkName + ".flac";
    // Made under a name Qt can give, then renamed to its bytes by the system call; Qt
    // cannot name it to remove it either, so the test does that too.
    const QByteArray folder = QFile::encodeName(dir.path());
    const QByteArray raw = folder + "/" + name;
    ASSERT_TRUE(test::writeToneFile((folder + "/tone.flac").toStdString(), 440, 4, 44100, 2));
    ASSERT_EQ(::rename((folder + "/tone.flac").constData(), raw.constData()), 0);
    const std::unique_ptr<const char, void (*)(const char*)> removeAtEnd(raw.constData(),
                                                                          [](const char* path) { ::unlink(path); });

    const Outcome run = runWithRawArgument({QStringLiteral("--play-test"), kRaw, QStringLiteral("2500")}, name, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(QString::fromUtf8("文件不存在"))) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("[state] state=2 "))) << "it plays: " << run.output.toStdString();

    // A name that is not there is missing, whatever its bytes.
    const Outcome missing = runWithRawArgument({QStringLiteral("--play-test"), kRaw, QStringLiteral("1000")}, kGbkName + "-gone.flac", dir.path());
    EXPECT_TRUE(missing.output.contains(QString::fromUtf8("⛔ 文件不存在"))) << missing.output.toStdString();
}

// A switch that takes its path as text says that such a name cannot be used, and
// writes no file under a changed name.
TEST(CommandLineNames, AProbeGivenANameThatIsNotUtf8SaysSo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Outcome run = runWithRawArgument({QStringLiteral("--ui-probe"), kRaw}, kGbkName + ".png", dir.path());
    EXPECT_EQ(run.exitCode, 2) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QString::fromUtf8("⛔ 文件名不是 UTF-8 编码，无法使用："))) << run.output.toStdString();
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty()) << "nothing was written";
}

} // namespace
} // namespace aurel
