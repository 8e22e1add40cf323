#include "core/analysis/WorkerFrame.h"
#include "core/audio/Decoder.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/stat.h>
#include <thread>

namespace aurel {
namespace {

namespace fs = std::filesystem;

TEST(WorkerFrame, WorkerCountFollowsCoresPlaybackAndOverride)
{
    struct Case {
        const char* name;
        int requested, fastCores, hw, streams;
        const char* override_;
        int expected;
    };
    const Case cases[] = {
        {"all fast cores without playback", 10, 8, 16, 0, nullptr, 8},
        {"half while a song plays", 10, 8, 16, 1, nullptr, 4},
        {"never below two while a song plays", 10, 3, 16, 1, nullptr, 2},
        {"two cores and playback stay two", 10, 2, 2, 1, nullptr, 2},
        {"no more than the work", 3, 8, 16, 0, nullptr, 3},
        {"no more than the hardware", 10, 8, 4, 0, nullptr, 4},
        {"no work still gives one", 0, 8, 16, 0, nullptr, 1},
        {"override to none", 10, 8, 16, 0, "0", 0},
        {"override limited by the work", 10, 8, 16, 0, "64", 10},
        {"override limited by the hardware", 32, 8, 16, 0, "64", 16},
        {"override ignores playback", 10, 8, 16, 2, "6", 6},
        {"negative override ignored", 10, 8, 16, 0, "-1", 8},
        {"empty override ignored", 10, 8, 16, 0, "", 8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detail::pickWorkerCount(c.requested, c.fastCores, c.hw, c.streams, c.override_), c.expected) << c.name;
}

TEST(WorkerFrame, FastCoresAreThoseNearTheFastest)
{
    struct Case {
        const char* name;
        std::vector<double> times;
        int expected;
    };
    std::vector<double> mixed(4, 10.0);
    mixed.insert(mixed.end(), 8, 20.0);
    const Case cases[] = {
        {"eight equal cores", std::vector<double>(8, 10.0), 8},
        {"four fast and eight at half speed", mixed, 4},
        {"one fast core still reports two", {5.0, 20.0, 20.0, 20.0}, 2},
        {"the threshold itself counts", {10.0, 10.2, 14.0, 14.1, 30.0}, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detail::countFastCores(c.times), c.expected) << c.name;

    const int hw = int(std::thread::hardware_concurrency());
    const int measured = CalibrateFastCores();
    EXPECT_GE(measured, hw >= 3 ? 2 : std::max(1, hw));
    EXPECT_LE(measured, std::max(1, hw));
}

TEST(WorkerFrame, TheStreamCounterNeverGoesNegativeNorLosesABegin)
{
    ASSERT_EQ(playbackStreams(), 0);
    EXPECT_EQ(playbackStreamEnd(), 0);
    EXPECT_EQ(playbackStreams(), 0) << "an unbalanced end leaves 0";

    constexpr int kThreads = 8, kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < kRounds; ++i) {
                playbackStreamBegin();
                playbackStreamEnd();
            }
        });
    }
    playbackStreamBegin(); // one stream that outlives the storm
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(playbackStreams(), 1);
    EXPECT_EQ(playbackStreamEnd(), 1);
    EXPECT_EQ(playbackStreams(), 0);
}

class AsciiTempCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        tmp_ = dir_.path().toStdString() + "/tmp";
        fs::create_directories(tmp_);
        ::setenv("TMPDIR", tmp_.c_str(), 1);
    }
    std::string write(const std::string& name, const std::string& bytes)
    {
        const std::string path = dir_.path().toStdString() + "/" + name;
        std::ofstream(fs::path(std::u8string(path.begin(), path.end())), std::ios::binary) << bytes;
        return path;
    }
    QTemporaryDir dir_;
    std::string tmp_;
};

TEST_F(AsciiTempCopy, ChineseNamesGetAnAsciiCopyInAPrivateFolder)
{
    struct Case {
        const char* name;
        const char* file;
        const char* ext;
    };
    const Case cases[] = {
        {"extension kept", "晴天 周杰伦.flac", ".flac"},
        {"over-long extension dropped", "晴天.extension", ""},
        {"no extension", "晴天", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = write(c.file, "song bytes");
        std::string out = "stale";
        const std::string copy = copyAsciiTemp(source, out);
        ASSERT_FALSE(copy.empty());
        EXPECT_EQ(out, copy);
        const fs::path p(copy);
        char expected[64];
        std::snprintf(expected, sizeof expected, "aureld_%016llx%s",
                      detail::tempCopyHash(source + std::to_string(fs::file_size(p))), c.ext);
        EXPECT_EQ(p.filename().string(), expected);
        struct stat st{};
        ASSERT_EQ(::stat(p.parent_path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << "no other user may enter the folder";
        EXPECT_EQ(p.parent_path().parent_path(), fs::path(tmp_));
        std::ifstream in(p);
        std::string content((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(content, "song bytes");
        rmNoThrow(copy);
        EXPECT_FALSE(fs::exists(p));
    }
}

TEST_F(AsciiTempCopy, MissingFilesFoldersAndForeignFoldersGiveNoCopy)
{
    std::string out = "stale";
    EXPECT_EQ(copyAsciiTemp(dir_.path().toStdString() + "/missing.mp3", out), "");
    EXPECT_EQ(out, "");
    EXPECT_EQ(copyAsciiTemp(dir_.path().toStdString(), out), "");
    rmNoThrow(dir_.path().toStdString() + "/missing.mp3"); // no error escapes

    // A link planted where the private folder belongs is not used.
    const std::string source = write("a.mp3", "x");
    const std::string elsewhere = dir_.path().toStdString() + "/elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, tmp_ + "/aurel-" + std::to_string(::getuid()));
    EXPECT_EQ(copyAsciiTemp(source, out), "");
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(AsciiTempCopy, TwoCopiersOfOneFileNeverTruncateEachOther)
{
    const std::string payload(1 << 18, 'a');
    const std::string source = write("same.flac", payload);
    std::atomic<bool> damaged{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                std::string out;
                const std::string copy = copyAsciiTemp(source, out);
                if (copy.empty()) {
                    damaged = true;
                    continue;
                }
                std::ifstream in(copy, std::ios::binary);
                std::string content((std::istreambuf_iterator<char>(in)), {});
                if (content.size() != payload.size())
                    damaged = true;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(damaged) << "every reader sees a whole copy";
}

} // namespace
} // namespace aurel
