/*
 * Checks the naming, privacy and lifetime of temporary files, both copies of a source file and
 * newly created ones. The fixture points TMPDIR at a folder inside its own temporary directory, so
 * the per-user private folder is made there and its contents can be inspected. The tests work out
 * the expected name with the same naming helper from the source path followed by its size, then
 * compare it with what is on disk. Ownership is tested by scope: the path is saved as a string,
 * the owner ends, and the file must be gone.
 */
#include "core/files/TemporaryFile.h"

#include "platform/files/PrivateTempDir.h"
#include "tests/support/ScopedCwd.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestFifo.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace aurel {
namespace {

namespace fs = std::filesystem;

// Going through u8string makes the path read the bytes as UTF-8 whatever the narrow encoding is;
// the Chinese file names below depend on that.
fs::path u8(const std::string& utf8)
{
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string slurp(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, not as an error, so callers compare
    // with content that is not empty.
    std::ifstream in(u8(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The system temporary folder points into a folder of the test's own.
class TemporaryFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        fs::create_directories(tmp_);
    }
    std::string write(const std::string& name, const std::string& bytes)
    {
        // The stream is a temporary that ends with its statement, so the bytes are flushed and the
        // file closed before the path is returned.
        const std::string path = dir_.path().toStdString() + "/" + name;
        std::ofstream(u8(path), std::ios::binary) << bytes;
        return path;
    }
    // Spells the expected path out by hand and creates nothing; for user 1000 it ends in
    // tmp/aurel-1000.
    std::string privateFolder() const { return tmp_ + "/aurel-" + std::to_string(::getuid()); }

    // The order of these members matters: tmp_ is built from dir_, and tmpdir_ from tmp_. They end
    // in reverse, so the variable is released before the folder it names is deleted.
    QTemporaryDir dir_;
    std::string tmp_ = dir_.path().toStdString() + "/tmp";
    test::ScopedEnv tmpdir_{"TMPDIR", tmp_.c_str()};
};

// Characters such as the colon or slash in a key reach the name only through the hash. The
// extension comes from its own argument: the last key contains .mp3, yet its name has none.
TEST(TemporaryNames, ThePrefixTheKeysHashAndTheKeptExtensionMakeTheName)
{
    // The digits are FNV-1a of the key from 0x14650fb0739d0383, computed independently.
    const struct {
        const char* prefix;
        const char* key;
        const char* extension;
        const char* expected;
    } names[] = {
        {"aurel_", "odd:name.wav1234", ".wav", "aurel_4fbdedb5dc52aa59.wav"},
        {"aureld_", "晴天 周杰伦.flac10", ".flac", "aureld_17858c6eefb86648.flac"},
        {"aurele_", "/music/song.mp35000000", "", "aurele_eda544cb522fb2fc"},
    };
    for (const auto& n : names)
        EXPECT_EQ(detail::temporaryName(n.prefix, n.key, n.extension), n.expected) << n.key;

    // The extension starts at the last dot, and one that is too long is dropped whole, not
    // shortened: ".wavwavwav" has ten bytes and gives an empty string.
    const struct {
        const char* fileName;
        const char* kept;
    } extensions[] = {
        {"song.flac", ".flac"},
        {"song.wavpack", ".wavpack"}, // eight bytes with the dot: kept
        {"song.wavwavwav", ""},       // longer: dropped
        {"a.b.mp3", ".mp3"},
        {"no extension", ""},
    };
    for (const auto& e : extensions)
        EXPECT_EQ(detail::temporaryExtension(e.fileName), e.kept) << e.fileName;
}

TEST_F(TemporaryFileTest, ACopyIsNamedByPathAndSizeInAFolderOnlyThisUserCanEnter)
{
    const struct {
        const char* name;
        const char* file;
        const char* extension;
    } cases[] = {
        {"extension kept", "晴天 周杰伦.flac", ".flac"},
        {"over-long extension dropped", "晴天.extension", ""},
        {"no extension", "晴天", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = write(c.file, "song bytes");
        std::string path;
        {
            const TemporaryFile copy = TemporaryFile::copyOf("aureld_", source);
            ASSERT_TRUE(copy.valid());
            path = copy.path();
            const fs::path p = u8(path);
            // "song bytes" is ten bytes long, so the key is the source path followed by "10".
            EXPECT_EQ(p.filename().string(), detail::temporaryName("aureld_", source + "10", c.extension));
            EXPECT_EQ(p.parent_path(), fs::path(privateFolder()));
            struct stat st {};
            ASSERT_EQ(::stat(p.parent_path().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u) << "no other user may enter the folder";
            ASSERT_EQ(::stat(p.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u) << "the copy of the song is private";
            EXPECT_EQ(slurp(path), "song bytes");
        }
        EXPECT_FALSE(fs::exists(u8(path))) << "the copy goes with its owner";
    }
}

// The key is "odd:name.wav" plus the size 1234, the first row of the name table above. Had the
// path been made absolute, the test folder's changing name would enter the hash and the fixed
// digits could not match.
TEST_F(TemporaryFileTest, ARelativeSourceIsKeyedByThePathAsGiven)
{
    test::ScopedCwd cwd(dir_.path().toStdString());
    ASSERT_TRUE(cwd.entered());
    write("odd:name.wav", std::string(1234, 'x'));
    const TemporaryFile copy = TemporaryFile::copyOf("aurel_", "odd:name.wav");
    ASSERT_TRUE(copy.valid());
    EXPECT_EQ(u8(copy.path()).filename().string(), "aurel_4fbdedb5dc52aa59.wav");
}

TEST_F(TemporaryFileTest, MissingFilesFoldersFifosAndAForeignFolderGiveNoCopy)
{
    EXPECT_FALSE(TemporaryFile::copyOf("aureld_", dir_.path().toStdString() + "/missing.mp3").valid());
    EXPECT_FALSE(TemporaryFile::copyOf("aureld_", dir_.path().toStdString()).valid());
    test::TestFifo fifo(dir_.path().toStdString() + "/pipe.flac");
    ASSERT_TRUE(fifo.valid());
    // Starts as true so that the last check passes only if the callback ran and got an invalid
    // copy.
    bool copied = true;
    EXPECT_FALSE(fifo.openedDuring([&] { copied = TemporaryFile::copyOf("aureld_", fifo.path()).valid(); }))
        << "a FIFO is looked at, never waited on";
    EXPECT_FALSE(copied);

    // A link planted where the private folder belongs is not used.
    const std::string source = write("a.mp3", "x");
    const std::string elsewhere = dir_.path().toStdString() + "/elsewhere";
    fs::create_directories(elsewhere);
    // This throws if the name is already taken, so the refused copies above must leave no private
    // folder behind; a successful copy earlier in this test would break the setup.
    fs::create_directory_symlink(elsewhere, privateFolder());
    EXPECT_FALSE(TemporaryFile::copyOf("aureld_", source).valid());
    EXPECT_FALSE(TemporaryFile::create("aurele_", "key", ".wav").valid());
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(TemporaryFileTest, ALinkPlantedUnderTheNameIsNeverFollowed)
{
    const std::string source = write("planted.wav", "song");
    const std::string victim = write("victim.txt", "keep me");
    const std::string name = detail::temporaryName("aurel_", source + "4", ".wav");
    // The fixture makes only the outer folder. This call brings the private one into being, and
    // without it the link below could not be created.
    ASSERT_FALSE(privateTempDir().empty());
    fs::create_symlink(victim, privateFolder() + "/" + name);

    std::string path;
    {
        const TemporaryFile copy = TemporaryFile::copyOf("aurel_", source);
        ASSERT_TRUE(copy.valid());
        path = copy.path();
        EXPECT_NE(u8(path).filename().string(), name) << "a variant of the name is used";
        EXPECT_EQ(slurp(path), "song");
    }
    EXPECT_EQ(slurp(victim), "keep me");
    // is_symlink looks at the link itself, so this shows the link was not replaced, while the
    // check before it shows that nothing was written through it.
    EXPECT_TRUE(fs::is_symlink(privateFolder() + "/" + name)) << "someone else's file is left alone";
}

// Four threads make 160 copies in all, up to eight alive at once, and all start from the same key
// and so the same preferred name.
TEST_F(TemporaryFileTest, HoldersOfCopiesOfOneSongNeverShareOrTruncateAFile)
{
    const std::string payload(1 << 18, 'a');
    const std::string source = write("same.flac", payload);
    std::atomic<bool> damaged{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                // Each thread holds two copies at once while the others copy too.
                const TemporaryFile first = TemporaryFile::copyOf("aureld_", source);
                const TemporaryFile second = TemporaryFile::copyOf("aureld_", source);
                // Validity is tested first, so paths are read only from valid copies. A file
                // truncated by another holder would show up as shorter than 262144 bytes.
                if (!first.valid() || !second.valid() || first.path() == second.path()
                    || slurp(first.path()).size() != payload.size()
                    || slurp(second.path()).size() != payload.size())
                    damaged = true;
            }
        });
    }
    // The threads use locals by reference, and the folder can be empty only once the last copies
    // have ended, so the joins come before both checks.
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(damaged) << "every holder reads its own whole copy";
    EXPECT_TRUE(fs::is_empty(privateFolder())) << "every copy went with its holder";
}

TEST_F(TemporaryFileTest, ACreatedFileIsOpenForReadingAndWritingAndOwnedByItsHolder)
{
    TemporaryFile file = TemporaryFile::create("aurele_", "take:1.flac123", ".flac");
    ASSERT_TRUE(file.valid());
    const std::string path = file.path();
    // From here the caller closes the descriptor, while the object still owns the file on disk.
    const int fd = file.takeDescriptor();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(file.takeDescriptor(), -1) << "the descriptor is handed over once";
    ASSERT_EQ(::write(fd, "abc", 3), 3);
    // Reading and writing share one offset, which stands at 3 after the write; without the rewind
    // the read would return 0 bytes.
    ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
    char back[3] = {};
    ASSERT_EQ(::read(fd, back, 3), 3);
    ::close(fd);
    EXPECT_EQ(std::string(back, 3), "abc");

    // A move leaves the source invalid and the path unchanged, so one object at a time answers for
    // deleting the file.
    TemporaryFile moved = std::move(file);
    EXPECT_FALSE(file.valid());
    EXPECT_EQ(moved.path(), path);
    moved.remove();
    EXPECT_FALSE(fs::exists(u8(path)));
}

} // namespace
} // namespace aurel
