#include "core/save/Converter.h"
#include "core/save/Encoder.h"
#include "core/save/SavePipeline.h"

#include "tests/support/FileBytes.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestAudio.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace aurel {
namespace {

namespace fs = std::filesystem;

constexpr int kRate = 44100;
constexpr double kSongSeconds = 12; // long enough for the measurement before the encode
const char* const kFullDevice = "/dev/full"; // every write to it fails with ENOSPC

bool validUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toUtf8()
        == QByteArray(text.data(), qsizetype(text.size()));
}

// An encoder that writes to a disk that is full: the real encoder, with its file
// replaced by a link to /dev/full of the same extension, so the kernel itself refuses
// the bytes (ENOSPC) as a full disk does.
class FullDiskEncoder final : public Encoder {
public:
    explicit FullDiskEncoder(std::string fullLinkFolder) : folder_(std::move(fullLinkFolder)) {}
    bool open(const std::string& outPath, int sampleRate, int channels, int bitRate, const std::string& source,
              const std::string& lyrics) override
    {
        const std::string link = folder_ + "/full" + fs::path(outPath).extension().string();
        std::error_code ec;
        fs::create_symlink(kFullDevice, link, ec);
        return real_->open(link, sampleRate, channels, bitRate, source, lyrics);
    }
    bool writePcm(const float* samples, int frames) override { return real_->writePcm(samples, frames); }
    bool finish() override { return real_->finish(); }
    int writeError() const override { return real_->writeError(); }

private:
    std::string folder_;
    std::unique_ptr<Encoder> real_ = Encoder::create("");
};

// Songs, output folders and the scratch folder (TMPDIR) under a folder of the test's own.
class SaveFailureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        fs::create_directories(path("tmp"));
        fs::create_directories(path("links"));
        tmpdir_.emplace("TMPDIR", path("tmp").c_str());
    }
    std::string path(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }
    std::string song(const std::string& name) const
    {
        const std::string file = path(name);
        EXPECT_TRUE(test::writeWav(file, test::chordSignal(440, kRate, kSongSeconds, 2)));
        return file;
    }
    EncoderFactory fullDisk() const
    {
        return [folder = path("links")](const std::string&) { return std::make_unique<FullDiskEncoder>(folder); };
    }

    QTemporaryDir dir_;
    std::optional<test::ScopedEnv> tmpdir_;
};

TEST_F(SaveFailureTest, AFullDiskIsToldByTheEncoderAsTheSystemsReason)
{
    if (!fs::exists(kFullDevice))
        GTEST_SKIP() << "no /dev/full on this system";
    const std::string link = path("links/copy.flac");
    fs::create_symlink(kFullDevice, link);
    const std::unique_ptr<Encoder> encoder = Encoder::create(link);
    ASSERT_TRUE(encoder->open(link, kRate, 2, 0, "", ""));
    const test::Pcm pcm = test::chordSignal(440, kRate, 3, 2);
    const bool written = encoder->writePcm(pcm.samples.data(), int(pcm.samples.size() / 2));
    const bool finished = encoder->finish();
    EXPECT_FALSE(written && finished) << "a full disk took every byte";
    EXPECT_EQ(encoder->writeError(), ENOSPC);
}

// A full disk in the player's save and in every song of a batch: the message says why,
// as it does for a folder that cannot be written, and nothing is left behind.
TEST_F(SaveFailureTest, ASaveToAFullDiskSaysNoSpaceLeftInThePlayerAndInEveryBatchSong)
{
    if (!fs::exists(kFullDevice))
        GTEST_SKIP() << "no /dev/full on this system";
    const std::string out = path("out");
    fs::create_directories(out);
    const std::string expected = "保存写入失败（No space left on device），未留下文件: " + out;

    const SaveResult single =
        SavePipeline::saveNamed(song("one.wav"), out, "one_432Hz.flac", ".flac", 0, 0, nullptr, fullDisk());
    EXPECT_FALSE(single.ok);
    EXPECT_EQ(single.message, expected);
    EXPECT_TRUE(test::namesIn(out).empty()) << "the temporary copy is removed";

    std::mutex mutex;
    std::vector<std::string> messages;
    Converter::runBatch(
        {song("a.wav"), song("b.wav")}, out, ".flac",
        [&](int, int, const Converter::ItemResult& item) {
            std::lock_guard lock(mutex);
            messages.push_back(item.message);
        },
        {}, 0, nullptr,
        [this](const std::string& source, const std::string& folder, const std::string& name,
               const std::string& extension, int64_t bitrate) {
            return SavePipeline::saveNamed(source, folder, name, extension, bitrate, 0, nullptr, fullDisk());
        });
    ASSERT_EQ(messages.size(), 2u);
    for (const std::string& message : messages)
        EXPECT_EQ(message, expected);
    EXPECT_TRUE(test::namesIn(out).empty());
}

// A song whose name is as long as a file name may be: its copy gets a shorter stem and
// keeps "_432Hz" and its extension, instead of the folder being blamed.
TEST_F(SaveFailureTest, ACopyWhoseNameWouldBeTooLongIsShortenedAndKeepsItsSuffix)
{
    std::string stem;
    while (stem.size() + 3 <= 252) // 84 characters of 3 bytes: a name of 256 bytes with ".wav"
        stem += "歌";
    const std::string out = path("out");
    const SaveResult r = SavePipeline::save(song("long.wav"), out, stem, ".flac", 0, 0);
    ASSERT_TRUE(r.ok) << r.message;
    const std::string name = fs::path(r.outPath).filename().string();
    EXPECT_LE(name.size(), SavePipeline::kMaxOutputNameBytes);
    EXPECT_TRUE(name.size() > 10 && name.compare(name.size() - 11, 11, "_432Hz.flac") == 0) << name;
    EXPECT_TRUE(validUtf8(name)) << "cut at a whole character";
    EXPECT_EQ(name.rfind("歌歌歌", 0), 0u) << name;
    EXPECT_TRUE(fs::exists(r.outPath));

    const struct {
        const char* what;
        std::string stem, extension, name;
    } names[] = {
        {"a short name stays", "song", ".mp3", "song_432Hz.mp3"},
        {"a suffixed short name stays", "song_432Hz", ".mp3", "song_432Hz.mp3"},
        {"a long suffixed name keeps one suffix", std::string(300, 'a') + "_432Hz", ".mp3",
         std::string(SavePipeline::kMaxOutputNameBytes - 10, 'a') + "_432Hz.mp3"},
        {"a long plain name is cut to the room", std::string(300, 'b'), ".flac",
         std::string(SavePipeline::kMaxOutputNameBytes - 11, 'b') + "_432Hz.flac"},
    };
    for (const auto& n : names)
        EXPECT_EQ(SavePipeline::buildOutputName(n.stem, n.extension), n.name) << n.what;
}

// A name that no cut of the stem can save (an extension of its own too long) is said to
// be too long, not blamed on the folder.
TEST_F(SaveFailureTest, ANameThatCannotBeHeldIsSaidToBeTooLong)
{
    const std::string out = path("out");
    fs::create_directories(out);
    const std::string extension = "." + std::string(250, 'x');
    const SaveResult r = SavePipeline::save(song("s.wav"), out, "s", extension, 0, 0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message.rfind("保存文件名过长（", 0), 0u) << r.message;
    EXPECT_EQ(r.message.find("保存文件夹无法写入"), std::string::npos) << r.message;
}

} // namespace
} // namespace aurel
