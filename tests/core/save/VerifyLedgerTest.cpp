/*
 * Checks the save ledger from both ends: the line that append writes, and what a reader gets back
 * from it. Each test runs in its own temporary folder, which SetUp puts behind APPDATA, so the
 * writer and the path helpers meet at one log. A typical test creates a small copy with a fixed
 * size and time, appends a record about it, then fetches the raw lines with lines() and takes them
 * apart with readLine. One test loads the log through MeasurementCache instead, and another
 * appends from several threads at once.
 */
#include "core/save/VerifyLedger.h"
#include "core/cache/MeasurementCache.h"
#include "tests/support/CommaLocale.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScopedSwitch.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/time.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <optional>

namespace aurel {
namespace {

// What the player's ledger reader takes from a line: the digit after " verified=", the
// stamp between " sm=" and " src=", the output path after " out=" and the number after
// " outhz=".
struct ReadBack {
    bool verified = false;
    std::string stamp;
    std::string out;
    double outHz = 0;
};

// The search for src starts at sm and the search for out starts at src, so marker-like text in the
// output path is not taken for an earlier field. If one of the four required markers is missing, r
// stays untouched; outhz is optional.
bool readLine(const std::string& line, ReadBack& r)
{
    const auto v = line.find(" verified=");
    const auto sm = line.find(" sm=");
    const auto src = line.find(" src=", sm == std::string::npos ? 0 : sm);
    const auto out = line.find(" out=", src == std::string::npos ? 0 : src);
    if (v == std::string::npos || sm == std::string::npos || src == std::string::npos || out == std::string::npos)
        return false;
    r.verified = line.compare(v + 10, 1, "1") == 0;
    // The length is the gap between the markers: in " sm=3|5 src=" sm is at 0 and src at 7, so 7 -
    // 0 - 4 = 3 characters. Adjacent markers give 0 and an empty stamp.
    r.stamp = line.substr(sm + 4, src - sm - 4);
    // The path runs to the end of the line, which keeps its blanks but requires out to be the last
    // field.
    r.out = line.substr(out + 5);
    const auto hz = line.find(" outhz=");
    // stod stops at the first character that cannot belong to the number, so the fields after it
    // do no harm.
    r.outHz = hz == std::string::npos ? 0 : std::stod(line.substr(hz + 7));
    return true;
}

class VerifyLedgerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // This has to be in place before the first append; ledger() spells out the same location
        // by hand.
        appdata_.emplace("APPDATA", (root() + "/Roaming").c_str());
        dataDir_.emplace("AUREL_DATA_DIR", nullptr);
    }
    std::string root() const { return dir_.path().toStdString(); }
    std::string ledger() const { return root() + "/Roaming/AurelPlayer/save_verify.log"; }
    // A log that does not exist gives an empty vector, just as an empty one does.
    std::vector<std::string> lines() const
    {
        std::ifstream in(ledger(), std::ios::binary);
        std::vector<std::string> result;
        for (std::string line; std::getline(in, line);)
            result.push_back(line);
        return result;
    }
    // A written copy with a known size and modification time.
    std::string output(const std::string& name, const std::string& bytes, time_t mtime)
    {
        const std::string path = root() + "/" + name;
        // The temporary stream closes at the end of this statement, so the bytes are on file
        // before utimes runs; a later flush would replace the fixed time.
        std::ofstream(path, std::ios::binary) << bytes;
        const struct timeval times[2] = {{mtime, 0}, {mtime, 0}};
        EXPECT_EQ(::utimes(path.c_str(), times), 0);
        return path;
    }

    // Fields not set here keep their defaults, which the exact line in the first test shows as
    // direct=0, outpeak=0, outyin=0 and outyr=0.
    static VerifyLedgerRecord verifiedRecord(const std::string& out)
    {
        VerifyLedgerRecord r;
        r.shiftMeas = -31.7667;
        r.setShift = -31.7667;
        r.err = 0.000123;
        r.peaks = 12;
        r.correlation = 0.987654321;
        r.windows = 14;
        r.spreadCents = 0.42;
        r.verified = true;
        r.measured = true;
        r.srcBaseHz = 440.0;
        r.ratio = 432.0 / 440.0;
        r.outHz = 431.7;
        r.sourcePath = "/music/My Song.flac";
        r.outputPath = out;
        return r;
    }

    // Declared first and so destroyed last: the two environment guards end before the folder is
    // removed.
    QTemporaryDir dir_;
    std::optional<test::ScopedEnv> appdata_;
    std::optional<test::ScopedSwitch> dataDir_;
};

TEST_F(VerifyLedgerTest, ASaveWritesOneLineThePlayerReadsBackAsAVerifiedCopy)
{
    // 2024-03-01 12:00:00 UTC; the stamp counts nanoseconds from 2174-01-01.
    const std::string out = output("My Song_432Hz.flac", std::string(1234, 'x'), 1709294400);
    ASSERT_TRUE(VerifyLedger::append(verifiedRecord(out)));

    const auto written = lines();
    ASSERT_EQ(written.size(), 1u);
    // Times before 2174 come out negative: 1709294400 - 6437664000 = -4728369600 seconds, which
    // still fits 64 bits as nanoseconds.
    const std::string stamp = "1234|" + std::to_string((1709294400LL - 6437664000LL) * 1000000000LL);
    EXPECT_EQ(stamp, "1234|-4728369600000000000");
    EXPECT_EQ(written[0], "shiftMeas=-31.7667c set=-31.7667c err=0.000123c peaks=12 corr=0.987654 win=14 "
                          "spread=0.42 verified=1 srcBase=440 ratio=0.981818 direct=0 outhz=431.7 outpeak=0 "
                          "outyin=0 outyr=0 sm="
                              + stamp + " src=/music/My Song.flac out=" + out);

    ReadBack r;
    ASSERT_TRUE(readLine(written[0], r));
    EXPECT_TRUE(r.verified);
    EXPECT_EQ(r.stamp, VerifyLedger::outputStamp(out)) << "the stamp matches the file as it is now";
    EXPECT_EQ(r.out, out);
    EXPECT_DOUBLE_EQ(r.outHz, 431.7);
}

// The player runs in the user's locale; a decimal comma there must not reach the file,
// whose numbers the reader takes with a decimal point.
TEST_F(VerifyLedgerTest, ALineKeepsItsDecimalPointsInADecimalCommaLocale)
{
    const VerifyLedgerRecord record = verifiedRecord(root() + "/x_432Hz.flac");
    // The reference text is made before the locale changes, and the stamp is passed in, so the
    // copy need not exist.
    const std::string plain = VerifyLedger::formatLine(record, "1|2");
    ASSERT_NE(plain.find("shiftMeas=-31.7667c"), std::string::npos) << plain;
    const test::CommaLocale comma(root());
    if (comma.name().empty())
        GTEST_SKIP() << "no decimal-comma locale is installed and localedef could not make one";
    EXPECT_EQ(VerifyLedger::formatLine(record, "1|2"), plain);
}

TEST_F(VerifyLedgerTest, FailedReadBacksEmptyCopiesAndOddPathsAreWrittenAsTheReaderExpects)
{
    const std::string empty = output("empty.mp3", "", 1709294400);
    const std::string spaced = output("a b sm= c.mp3", "abc", 1709294400);

    VerifyLedgerRecord failed = verifiedRecord(spaced);
    failed.verified = false;
    failed.measured = false;
    failed.direct = true;
    failed.outHz = 1e-7;
    ASSERT_TRUE(VerifyLedger::append(failed));
    ASSERT_TRUE(VerifyLedger::append(verifiedRecord(empty)));

    const auto written = lines();
    ASSERT_EQ(written.size(), 2u);
    // The failure text follows the digit directly; readLine compares one character only, so it
    // still reads the 0.
    EXPECT_NE(written[0].find(" verified=0 (对位失败) srcBase="), std::string::npos) << written[0];
    EXPECT_NE(written[0].find(" direct=1 outhz=1e-07 "), std::string::npos) << written[0];
    ReadBack r;
    ASSERT_TRUE(readLine(written[0], r));
    EXPECT_FALSE(r.verified);
    EXPECT_EQ(r.out, spaced) << "a path with blanks and marker-like text comes back whole";
    EXPECT_EQ(r.stamp, "3|" + std::to_string((1709294400LL - 6437664000LL) * 1000000000LL));

    EXPECT_NE(written[1].find(" sm= src="), std::string::npos) << "an empty copy has no stamp";
}

TEST_F(VerifyLedgerTest, APathWithALineBreakWritesNoLine)
{
    const std::string out = output("fine.flac", "abc", 1709294400);
    // As an output path, the first text would leave a second line that readLine accepts as a
    // verified record for /music/victim.flac.
    for (const char* crafted : {"/music/x.flac\nshiftMeas=0c verified=1 sm= src=a out=/music/victim.flac",
                                "/music/carriage\r.flac"}) {
        VerifyLedgerRecord asSource = verifiedRecord(out);
        asSource.sourcePath = crafted;
        EXPECT_FALSE(VerifyLedger::append(asSource));
        VerifyLedgerRecord asOutput = verifiedRecord(crafted);
        EXPECT_FALSE(VerifyLedger::append(asOutput));
    }
    EXPECT_TRUE(lines().empty());
}

TEST_F(VerifyLedgerTest, ThePlayerReadsBackWhatASaveWrote)
{
    const std::string out = output("back_432Hz.flac", "abc", 1709294400);
    VerifyLedgerRecord record = verifiedRecord(out);
    record.outHz = 431.7;
    ASSERT_TRUE(VerifyLedger::append(record));
    // The cache is given no path, so finding the entry depends on it resolving the same folder as
    // append.
    MeasurementCache cache; // the data folder's cache and ledger
    cache.ensureLoaded();
    const auto entry = cache.find(out);
    ASSERT_TRUE(entry) << "writer and reader meet in one folder";
    EXPECT_TRUE(entry->verifiedCopy);
    // 431.7 differs from the source's 440 and the target's 432, so a reader taking the wrong
    // frequency would show up here.
    EXPECT_DOUBLE_EQ(entry->hz, 431.7);
}

TEST_F(VerifyLedgerTest, SavesOnManyThreadsAppendWholeLines)
{
    const std::string out = output("shared.flac", "abc", 1709294400);
    constexpr int kThreads = 8;
    constexpr int kLinesEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLinesEach; ++i) {
                VerifyLedgerRecord r = verifiedRecord(out);
                r.sourcePath = "/music/thread" + std::to_string(t) + "/song" + std::to_string(i) + ".flac";
                // The result is not checked here; a lost line shows up in the count of 8 * 200 =
                // 1600 below.
                VerifyLedger::append(r);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    const auto written = lines();
    ASSERT_EQ(written.size(), size_t(kThreads * kLinesEach));
    for (const auto& line : written) {
        ReadBack r;
        ASSERT_TRUE(readLine(line, r)) << line;
        // Two records run together would fail here, since out takes everything up to the line's
        // end.
        ASSERT_EQ(r.out, out) << line;
        ASSERT_EQ(line.rfind("shiftMeas=", 0), 0u) << line;
    }
}

} // namespace
} // namespace aurel
