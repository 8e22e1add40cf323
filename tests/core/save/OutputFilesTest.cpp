#include "core/save/OutputFiles.h"

#include "core/files/StaleFiles.h"

#include "platform/files/PrivateTempDir.h"
#include "tests/support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stop_token>
#include <string>

namespace aurel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void writeAged(const std::string& path, std::chrono::seconds age)
{
    std::ofstream(path, std::ios::binary) << "partial copy";
    fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

// A folder of the test's own holding the private temporary folder's parent (TMPDIR)
// and a save folder "Music", both made; TMPDIR is put back when this goes.
struct SweptFolders {
    SweptFolders()
    {
        fs::create_directories(base + "/tmp");
        fs::create_directories(music);
    }

    QTemporaryDir dir;
    std::string base = dir.path().toStdString();
    test::ScopedEnv tmpdir{"TMPDIR", (base + "/tmp").c_str()};
    std::string music = base + "/Music";
};

// At start the program removes what killed saves of earlier runs left: its own
// temporary files, by their exact pattern, once an hour old. A user's file with a
// similar name, a young file of a save still running, and links stay.
TEST(StaleSaveFiles, OnlyTheProgramsOwnOldTemporaryFilesAreSweptAtStart)
{
    const SweptFolders folders;
    ASSERT_TRUE(folders.dir.isValid());
    const std::string& base = folders.base;
    const std::string& music = folders.music;
    const std::string scratch = privateTempDir();
    ASSERT_FALSE(scratch.empty());

    enum class Kind { File, Link, Folder };
    const struct {
        const char* name;
        std::string folder;
        std::string file;
        std::chrono::seconds age;
        Kind kind;
        bool swept;
    } cases[] = {
        {"an old copy of a killed save", music, ".tmp_aurel_4242_7_song_432Hz.flac", 2h, Kind::File, true},
        {"a save of a run still going", music, ".tmp_aurel_4242_8_song_432Hz.flac", 10min, Kind::File, false},
        {"the older form without the program's name", music, ".tmp_3_song_432Hz.flac", 2h, Kind::File, false},
        {"a user's file of a similar name", music, ".tmp_aurel_notes.txt", 2h, Kind::File, false},
        {"no counter", music, ".tmp_aurel_4242_song.flac", 2h, Kind::File, false},
        {"a link of the pattern", music, ".tmp_aurel_4242_9_link.flac", 2h, Kind::Link, false},
        {"a folder of the pattern", music, ".tmp_aurel_4242_10_dir.flac", 2h, Kind::Folder, false},
        {"an old decoder copy", scratch, "aurel_0123456789abcdef.flac", 2h, Kind::File, true},
        {"an old encoder file", scratch, "aurele_fedcba9876543210.m4a", 2h, Kind::File, true},
        {"an old detector copy without extension", scratch, "aureld_00000000000000ff", 2h, Kind::File, true},
        {"an old measurement segment", scratch, "aurel_seg_12345_3_99999_4242.wav", 2h, Kind::File, true},
        {"a young measurement segment", scratch, "aurel_seg_12345_4_99999_4242.wav", 5min, Kind::File, false},
        {"upper-case digits", scratch, "aurel_0123456789ABCDEF.flac", 2h, Kind::File, false},
        {"a segment of another extension", scratch, "aurel_seg_1_2_3_4.mp3", 2h, Kind::File, false},
        {"too long an extension", scratch, "aurel_0123456789abcdef.longextension", 2h, Kind::File, false},
    };
    const std::string target = base + "/linked.flac";
    writeAged(target, 2h);
    for (const auto& c : cases) {
        const std::string path = c.folder + "/" + c.file;
        if (c.kind == Kind::File) {
            writeAged(path, c.age);
        } else if (c.kind == Kind::Link) {
            fs::create_symlink(target, path);
        } else {
            fs::create_directories(path);
            fs::last_write_time(path, fs::file_time_type::clock::now() - c.age);
        }
    }

    int expected = 0;
    for (const auto& c : cases)
        expected += c.swept ? 1 : 0;
    EXPECT_EQ(sweepStaleSaveFiles({music}), expected);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fs::exists(fs::symlink_status(c.folder + "/" + c.file)), !c.swept);
    }
    EXPECT_TRUE(fs::exists(target)) << "a link was followed";
}

// A sweep that is asked to stop looks at no further file: one asked before it starts
// removes nothing, one asked while it walks a folder stops after the file in hand, so
// that a quit during a sweep over a large folder is not held up by it.
TEST(StaleSaveFiles, ASweepAskedToStopLeavesTheFilesItHasNotReached)
{
    const SweptFolders folders;
    ASSERT_TRUE(folders.dir.isValid());
    const std::string& music = folders.music;
    constexpr int kFiles = 20;
    auto countLeft = [&] {
        int left = 0;
        for (const auto& entry : fs::directory_iterator(music))
            left += entry.is_regular_file() ? 1 : 0;
        return left;
    };
    for (int i = 0; i < kFiles; ++i)
        writeAged(music + "/.tmp_aurel_4242_" + std::to_string(i) + "_song_432Hz.flac", 2h);

    std::stop_source before;
    before.request_stop();
    EXPECT_EQ(sweepStaleSaveFiles({music}, before.get_token()), 0);
    EXPECT_EQ(countLeft(), kFiles) << "a sweep stopped before it began removed files";

    // Stopped from inside the walk, after the first file of ours it meets.
    std::stop_source during;
    const int removed = removeStaleFiles(
        music,
        [&](const std::string& name) {
            const bool ours = isOutputTemporaryName(name);
            if (ours)
                during.request_stop();
            return ours;
        },
        1h, during.get_token());
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(countLeft(), kFiles - 1);

    EXPECT_EQ(sweepStaleSaveFiles({music}), kFiles - 1) << "a sweep not stopped takes the rest";
    EXPECT_EQ(countLeft(), 0);
}

// The names a save's temporary file gets are those the sweep takes for its own, and the
// names a copy takes when its own name is taken count on from a batch's own number.
TEST(StaleSaveFiles, ASavesTemporaryFileHasTheSweptPattern)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const OutputTemporary made = createOutputTemporary(dir.path().toStdString(), "song_432Hz.flac");
    ASSERT_FALSE(made.path.empty());
    const std::string name = fs::path(made.path).filename().string();
    EXPECT_TRUE(isOutputTemporaryName(name)) << name;
    EXPECT_NE(name.find("_" + std::to_string(::getpid()) + "_"), std::string::npos) << name;

    const struct {
        const char* name;
        int attempt;
        const char* expected;
    } names[] = {
        {"song_432Hz.flac", 0, "song_432Hz.flac"},
        {"song_432Hz.flac", 1, "song_432Hz (2).flac"},
        {"song_432Hz.flac", 2, "song_432Hz (3).flac"},
        {"song_432Hz (2).flac", 1, "song_432Hz (3).flac"},
        {"take (live)_432Hz.flac", 1, "take (live)_432Hz (2).flac"},
    };
    for (const auto& n : names)
        EXPECT_EQ(detail::numberedName(n.name, ".flac", n.attempt), n.expected) << n.name << " " << n.attempt;
}

} // namespace
} // namespace aurel
