/*
 * Runs short synthetic tones through Encoder into real files, then reads them back with FFmpeg,
 * the project's decoder helpers and its tag reader to compare container, codec, rate, length,
 * pitch and tags. Most fixture tests go through encode(), which calls create, open, writePcm in a
 * loop and finish in that order; the tests of temporary files and failed opens drive the encoder
 * by hand to look at it between those steps. The fixture's folder holds sources, outputs and the
 * redirected TMPDIR, so a leftover temporary file shows up in temporaryFiles(). The last two tests
 * need no files and check the rate choice and the candidate tables directly.
 */
#include "core/save/Encoder.h"

#include "core/save/EncoderCandidates.h"
#include "core/lyrics/LocalLyrics.h"
#include "platform/audio/FfmpegPtr.h"
#include "tests/support/ScopedCwd.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestAudio.h"
#include "tests/support/TestFifo.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <regex>
#include <string>
#include <vector>

namespace aurel {
namespace {

namespace fs = std::filesystem;
using test::Pcm;

// Non-ASCII text here and an ampersand in the artist make a tag that loses its encoding, or gets
// escaped on the way, fail the exact comparison.
const std::string kTitle = "四月的风";
const std::string kArtist = "林 & The Band";
// Compared byte for byte after reading back, so the time stamps, the mixed scripts and the final
// newline must all survive.
const std::string kLyrics = "[00:00.50]第一行\n[00:01.00]second line\n";

// What FFmpeg itself reads from a written file.
struct FileFacts {
    // FFmpeg's full demuxer name, which for the MP4 family is a comma-separated list; tests
    // compare the whole string.
    std::string container;
    std::string codec;
    int rate = 0;
    int channels = 0;
    bool picture = false;
    // Stays 0 when the container states no usable duration.
    double containerSeconds = 0;
};

// Returns false if the file can't be opened or its streams can't be probed, and leaves facts
// untouched then. Rate, channels and codec describe the first audio stream, while picture is set
// by a cover on any stream.
bool inspect(const std::string& path, FileFacts& facts)
{
    AVFormatContext* raw = nullptr;
    // raw must start as null so that FFmpeg allocates the context itself. On failure FFmpeg leaves
    // nothing to free, which is why the owning pointer is made only after this check.
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
        return false;
    ff::InputFormatPtr input(raw);
    if (avformat_find_stream_info(input.get(), nullptr) < 0)
        return false;
    // Clears what an earlier call left behind. The loop below also relies on an empty codec to
    // mean that no audio stream has been met yet.
    facts = FileFacts{};
    facts.container = input->iformat->name;
    // The duration counts in units of AV_TIME_BASE, so 1000000 gives 1.0 second. An unknown
    // duration is a negative marker value, which the test for > 0 turns into 0.
    facts.containerSeconds = input->duration > 0 ? double(input->duration) / AV_TIME_BASE : 0;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* st = input->streams[i];
        // A cover is listed as a stream of its own, told apart from real video by this disposition
        // bit.
        if (st->disposition & AV_DISPOSITION_ATTACHED_PIC)
            facts.picture = true;
        if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && facts.codec.empty()) {
            facts.codec = avcodec_get_name(st->codecpar->codec_id);
            facts.rate = st->codecpar->sample_rate;
            facts.channels = st->codecpar->ch_layout.nb_channels;
        }
    }
    return true;
}

// Each test owns a folder and points the system temporary folder into it, so the
// encoder's fall-back files can be seen.
class EncoderTest : public ::testing::Test {
protected:
    // TMPDIR already names this folder by now, as the members are initialised before SetUp runs,
    // but the folder itself is made here. A failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        fs::create_directories(tmp_);
    }
    // Only builds an absolute path and creates nothing. It uses dir_ alone, which is what lets the
    // initialiser of tmp_ call it.
    std::string file(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }
    // The names of every file below the temporary folder.
    std::vector<std::string> temporaryFiles() const
    {
        std::vector<std::string> names;
        // The walk is recursive because the encoder's files sit one level down, in the folder
        // privateTemp() names. The order of the result is unspecified, so compare its size or a
        // single entry.
        for (const auto& e : fs::recursive_directory_iterator(tmp_))
            if (!e.is_directory())
                names.push_back(e.path().filename().string());
        return names;
    }
    // Where the temporary files of this user are kept.
    std::string privateTemp() const { return tmp_ + "/aurel-" + std::to_string(::getuid()); }

    // A short FLAC song with a title and an artist (and optionally a cover), whose tags
    // the saved copy is expected to carry.
    std::string taggedSource(bool withCover = false)
    {
        const std::string wav = file("source.wav");
        const std::string flac = file(withCover ? "covered.flac" : "source.flac");
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
        // method returns a string.
        EXPECT_TRUE(test::writeWav(wav, test::tone(440, 0.5, 44100, 2)));
        std::vector<std::string> extra;
        if (withCover) {
            const std::string png = file("cover.png");
            EXPECT_TRUE(test::runTool("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                                 "color=red:s=32x32", "-frames:v", "1", png}));
            // The image becomes a second input and is mapped beside the audio. The attached_pic
            // disposition makes FFmpeg store it as a cover, and it is the flag inspect() looks
            // for.
            extra = {"-i", png, "-map", "0", "-map", "1", "-c:v", "copy", "-disposition:v", "attached_pic"};
        }
        // These go after the cover's options because FFmpeg applies options to the next file
        // named: placed before "-i" they would belong to the image, not to the output.
        extra.insert(extra.end(), {"-metadata", "title=" + kTitle, "-metadata", "artist=" + kArtist});
        EXPECT_TRUE(test::ffmpegConvert(wav, flac, extra));
        return flac;
    }

    // Encodes `pcm` into `out` in uneven pieces, as the save pipeline hands them over.
    static bool encode(const std::string& out, const Pcm& pcm, const std::string& source = {},
                       const std::string& lyrics = {}, int bitRate = 192000)
    {
        auto encoder = Encoder::create(out);
        // A failure here or in writePcm returns at once, and the encoder is destroyed without
        // finish().
        if (!encoder->open(out, pcm.rate, pcm.channels, bitRate, source, lyrics))
            return false;
        const long long frames = pcm.frames();
        for (long long at = 0; at < frames;) {
            // 777 is no multiple of the codec frame sizes tested, so pieces straddle frame
            // boundaries and the encoder has to buffer. Against 1024-sample frames, the second
            // piece brings the total to 1554, one full frame with 530 left over. A song of 22050
            // frames takes 28 full pieces and a last one of 294.
            const int n = int(std::min<long long>(777, frames - at));
            // Samples are interleaved and `at` counts frames, hence the factor: frame 777 of a
            // stereo song starts at sample 1554.
            if (!encoder->writePcm(pcm.samples.data() + at * pcm.channels, n))
                return false;
            at += n;
        }
        // A file counts as written only if finish() succeeds too. With empty input the loop is
        // skipped and this directly follows open().
        return encoder->finish();
    }

    // The order of these three members matters: tmp_ is built from dir_, and tmpdir_ from tmp_.
    // Destruction runs in reverse, so TMPDIR is put back before the folder it points to is
    // removed.
    QTemporaryDir dir_;
    std::string tmp_ = file("tmp");
    test::ScopedEnv tmpdir_{"TMPDIR", tmp_.c_str()};
};

// The FLAC STREAMINFO fields a player shows: total samples and bits per sample.
bool flacStreamInfo(const std::string& path, long long& totalSamples, int& bits)
{
    std::ifstream in(path, std::ios::binary);
    // Room for the 4-byte marker, the 4-byte block header and the 34 bytes of STREAMINFO, which is
    // the first metadata block. A shorter file fails the read and leaves the outputs unchanged.
    unsigned char head[42] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head) || std::memcmp(head, "fLaC", 4) != 0)
        return false;
    const unsigned char* info = head + 8;
    // Gathers eight big-endian bytes into one number. From the top these hold 20 bits of sample
    // rate, 3 of channel count, 5 of bit depth and 36 of total samples, so the fields can be cut
    // out by shift and mask.
    unsigned long long packed = 0;
    for (int i = 10; i < 18; ++i)
        packed = (packed << 8) | info[i];
    totalSamples = (long long)(packed & ((1ULL << 36) - 1));
    // The depth is stored less one: a field of 23 means 24 bits, and 15 means 16.
    bits = int((packed >> 36) & 0x1f) + 1;
    return true;
}

// One extension and what a file saved under it must turn out to be. The container and codec follow
// from the encoder's choice and needn't match the extension's own name.
struct FormatCase {
    const char* ext;
    const char* container; // FFmpeg's demuxer name for the written file
    const char* codec;
    int frameSize;         // the codec's frame: the length may differ by less than this
    bool carriesLyrics;    // WAV's INFO list has no field for lyrics
};

// Eleven extensions at four rate and channel layouts give 44 files, all taking their tags from the
// one FLAC source and their lyrics from kLyrics.
TEST_F(EncoderTest, EverySaveFormatReadsBackAtItsRateLengthAndPitchWithTheSongsTags)
{
    const std::string source = taggedSource();
    // The rows also pin three choices of container: ".aac" is written as MP4, ".MP3" is treated
    // like ".mp3", and the unknown ".xyz" falls back to WAV.
    const FormatCase cases[] = {
        {".m4a", "mov,mp4,m4a,3gp,3g2,mj2", "aac", 1024, true},
        {".mp4", "mov,mp4,m4a,3gp,3g2,mj2", "aac", 1024, true},
        {".aac", "mov,mp4,m4a,3gp,3g2,mj2", "aac", 1024, true},
        {".mp3", "mp3", "mp3", 1152, true},
        {".MP3", "mp3", "mp3", 1152, true},
        {".flac", "flac", "flac", 4608, true},
        {".ogg", "ogg", "vorbis", 2048, true},
        {".opus", "ogg", "opus", 960, true},
        {".wma", "asf", "wmav2", 2048, true},
        {".wav", "wav", "pcm_s16le", 1024, false},
        {".xyz", "wav", "pcm_s16le", 1024, false},
    };
    const int layouts[][2] = {{44100, 1}, {44100, 2}, {48000, 1}, {48000, 2}};
    // Numbers the outputs, since the four layouts of an extension would otherwise overwrite one
    // another's file.
    int index = 0;
    for (const auto& c : cases) {
        EXPECT_TRUE(Encoder::probePath("/music/song" + std::string(c.ext))) << c.ext;
        for (const auto& layout : layouts) {
            const int rate = layout[0];
            const int channels = layout[1];
            SCOPED_TRACE(std::string(c.ext) + " " + std::to_string(rate) + " Hz, " + std::to_string(channels) + " ch");
            const Pcm pcm = test::tone(440, 1.0, rate, channels);
            const std::string out = file("copy" + std::to_string(index++) + c.ext);
            ASSERT_TRUE(encode(out, pcm, source, kLyrics));

            FileFacts facts;
            ASSERT_TRUE(inspect(out, facts));
            EXPECT_EQ(facts.container, c.container);
            EXPECT_EQ(facts.codec, c.codec);
            // Opus is decoded at 48 kHz even when the song came in at 44.1 kHz.
            const int expectedRate = std::string(c.codec) == "opus" ? 48000 : rate;
            // The container's own duration: wrong packet time stamps show here first.
            EXPECT_NEAR(facts.containerSeconds, 1.0, 0.1);

            Pcm back;
            ASSERT_TRUE(test::decodeAll(out, back));
            EXPECT_EQ(back.rate, expectedRate);
            EXPECT_EQ(back.channels, channels);
            // Multiplying first keeps the integer arithmetic exact: 44100 * 48000 / 44100 is
            // 48000, whereas 48000 / 44100 on its own would truncate to 1.
            const long long expectedFrames = pcm.frames() * expectedRate / rate;
            // A padded last frame adds at most one sample less than a frame. For WAV, 44100
            // samples fill 43 frames of 1024 with 68 over, so 45056 come back, 956 too many and
            // still under 1024.
            EXPECT_LT(std::llabs(back.frames() - expectedFrames), c.frameSize)
                << back.frames() << " frames for " << expectedFrames;
            // Each channel is measured alone, so a fault in interleaving can't hide behind a good
            // neighbour. Samples of 44.1 kHz merely labelled 48 kHz would measure about 479 Hz.
            for (int ch = 0; ch < channels; ++ch)
                EXPECT_NEAR(test::toneFrequency(test::channel(back, ch), back.rate), 440.0, 1.0) << "channel " << ch;

            lyrics::Tags tags;
            EXPECT_TRUE(lyrics::readTags(out, tags));
            EXPECT_EQ(tags.title, kTitle);
            EXPECT_EQ(tags.artist, kArtist);
            if (c.carriesLyrics) {
                EXPECT_EQ(lyrics::readEmbeddedLyrics(out), kLyrics);
            }
        }
    }
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST_F(EncoderTest, ASongWithACoverSavesInEveryFormatAndKeepsTheCoverWhereTheFormatHoldsOne)
{
    const std::string source = taggedSource(true);
    FileFacts sourceFacts;
    ASSERT_TRUE(inspect(source, sourceFacts));
    // Without this check a fixture that lost its cover would let the rows that expect no picture
    // pass for the wrong reason.
    ASSERT_TRUE(sourceFacts.picture) << "the fixture has a cover";

    // Where keepsCover is false, the save must still succeed with sound and title intact; only the
    // picture is dropped.
    const struct {
        const char* ext;
        bool keepsCover;
    } cases[] = {{".wav", false}, {".ogg", false}, {".opus", false}, {".mp3", true},
                 {".flac", true}, {".m4a", true},  {".wma", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ext);
        const std::string out = file(std::string("covered") + c.ext);
        ASSERT_TRUE(encode(out, test::tone(440, 0.5, 44100, 2), source, kLyrics));
        FileFacts facts;
        ASSERT_TRUE(inspect(out, facts));
        EXPECT_EQ(facts.picture, c.keepsCover);
        Pcm back;
        ASSERT_TRUE(test::decodeAll(out, back));
        EXPECT_NEAR(back.seconds(), 0.5, 0.1);
        lyrics::Tags tags;
        EXPECT_TRUE(lyrics::readTags(out, tags));
        EXPECT_EQ(tags.title, kTitle);
    }
}

TEST_F(EncoderTest, TheSongsTagsTravelFromEverySourceFormatButNotItsOldEncodingDetails)
{
    const std::string wav = file("plain.wav");
    ASSERT_TRUE(test::writeWav(wav, test::tone(440, 0.5, 44100, 2)));
    // Ogg and Opus keep their tags on the stream, the others on the container.
    for (const char* ext : {".flac", ".ogg", ".opus", ".mp3", ".m4a"}) {
        SCOPED_TRACE(ext);
        const std::string source = file(std::string("tagged") + ext);
        ASSERT_TRUE(test::ffmpegConvert(wav, source,
                                        {"-metadata", "title=" + kTitle, "-metadata", "artist=" + kArtist,
                                         "-metadata", "creation_time=2001-02-03T04:05:06Z"}));
        // The copy is FLAC for each source, so a difference between rounds comes from reading the
        // source's tags and not from writing them.
        const std::string out = file(std::string("fromtagged") + ext + ".flac");
        ASSERT_TRUE(encode(out, test::tone(440, 0.5, 44100, 2), source, {}, 0));
        lyrics::Tags tags;
        EXPECT_TRUE(lyrics::readTags(out, tags));
        EXPECT_EQ(tags.title, kTitle);
        EXPECT_EQ(tags.artist, kArtist);

        // The file is opened again by hand because FileFacts carries no metadata.
        AVFormatContext* raw = nullptr;
        ASSERT_EQ(avformat_open_input(&raw, out.c_str(), nullptr, nullptr), 0);
        ff::InputFormatPtr input(raw);
        EXPECT_EQ(av_dict_get(input->metadata, "creation_time", nullptr, 0), nullptr)
            << "the source's container details are not the copy's";
    }
}

// Each row asks for a rate or bit rate outside what the codec takes, or, in the last two, one it
// must keep. The save may adjust the numbers but must not switch codec.
TEST_F(EncoderTest, RatesAndBitRatesAnEncoderRefusesStillGiveTheRequestedFormat)
{
    const struct {
        const char* name;
        const char* ext;
        int rate;
        int channels;
        int bitRate;
        const char* codec;
        int writtenRate; // Opus always decodes at 48 kHz, whatever rate it was encoded at
    } cases[] = {
        {"opus from 44.1 kHz", ".opus", 44100, 2, 128000, "opus", 48000},
        {"opus from 22.05 kHz", ".opus", 22050, 1, 64000, "opus", 48000},
        {"opus from 96 kHz", ".opus", 96000, 2, 128000, "opus", 48000},
        {"mp3 from 96 kHz", ".mp3", 96000, 2, 320000, "mp3", 48000},
        {"mp3 from 88.2 kHz", ".mp3", 88200, 1, 192000, "mp3", 48000},
        {"vorbis from 96 kHz", ".ogg", 96000, 2, 320000, "vorbis", 48000},
        {"wma from 96 kHz", ".wma", 96000, 2, 192000, "wmav2", 48000},
        {"vorbis mono at 320 kbit/s", ".ogg", 44100, 1, 320000, "vorbis", 44100},
        {"vorbis stereo at 512 kbit/s", ".ogg", 44100, 2, 512000, "vorbis", 44100},
        {"flac keeps 96 kHz", ".flac", 96000, 2, 0, "flac", 96000},
        {"aac keeps 96 kHz", ".m4a", 96000, 2, 256000, "aac", 96000},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Pcm pcm = test::tone(440, 1.0, c.rate, c.channels);
        const std::string out = file("rate" + std::to_string(index++) + c.ext);
        ASSERT_TRUE(encode(out, pcm, {}, {}, c.bitRate));
        FileFacts facts;
        ASSERT_TRUE(inspect(out, facts));
        EXPECT_EQ(facts.codec, c.codec);
        EXPECT_EQ(facts.rate, c.writtenRate);
        Pcm back;
        ASSERT_TRUE(test::decodeAll(out, back));
        EXPECT_EQ(back.channels, c.channels);
        // Length and pitch together show that the sound was truly resampled: 96 kHz samples merely
        // labelled 48 kHz would last 2 seconds and measure 220 Hz.
        EXPECT_NEAR(back.seconds(), 1.0, 0.06);
        EXPECT_NEAR(test::toneFrequency(test::channel(back, 0), back.rate), 440.0, 1.0) << "no pitch change";
    }
}

TEST_F(EncoderTest, WholeFramesKeepTheirLengthAPartialFrameIsPaddedAndFlacStatesItsSampleCount)
{
    // Lengths are in samples per channel. One sample past four WAV frames (4097) must grow to five
    // frames (5120), and 13924 FLAC samples to four frames of 4608, or 18432.
    const struct {
        const char* name;
        const char* ext;
        long long frames;
        long long expected;
    } cases[] = {
        {"wav on a frame boundary", ".wav", 4 * 1024, 4 * 1024},
        {"wav one frame past it", ".wav", 4 * 1024 + 1, 5 * 1024},
        {"flac on a frame boundary", ".flac", 3 * 4608, 3 * 4608},
        {"flac with a partial frame", ".flac", 3 * 4608 + 100, 4 * 4608},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pcm pcm = test::tone(440, double(c.frames) / 44100, 44100, 2);
        // The length went through a division to seconds and may come back rounded, so the sample
        // count is forced to the exact value, two per frame for stereo.
        pcm.samples.resize(size_t(c.frames * 2));
        const std::string out = file("len" + std::to_string(index++) + c.ext);
        ASSERT_TRUE(encode(out, pcm, {}, {}, 0));
        Pcm back;
        ASSERT_TRUE(test::decodeAll(out, back));
        EXPECT_EQ(back.frames(), c.expected);
        if (std::string(c.ext) == ".flac") {
            long long total = 0;
            int bits = 0;
            ASSERT_TRUE(flacStreamInfo(out, total, bits));
            // The header must state the padded length, the same as what decodes, or a player would
            // show a different duration.
            EXPECT_EQ(total, c.expected);
        }
    }
}

// Both rounds hand the encoder the same kind of float samples, so the depth of the copy can only
// come from the source file named in open().
TEST_F(EncoderTest, AHighResolutionSourceKeepsItsBitDepthInALosslessCopy)
{
    const std::string wav = file("deep.wav");
    ASSERT_TRUE(test::writeWav(wav, test::tone(440, 0.5, 48000, 2)));
    // FFmpeg has no 24-bit sample format; its FLAC encoder takes s32 input and stores 24 bits,
    // which is why the first row pairs the two.
    const struct {
        const char* name;
        std::vector<std::string> args;
        int bits;
    } cases[] = {
        {"24-bit source", {"-c:a", "flac", "-sample_fmt", "s32"}, 24},
        {"16-bit source", {"-c:a", "flac", "-sample_fmt", "s16"}, 16},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = file("deep" + std::to_string(index) + ".flac");
        ASSERT_TRUE(test::ffmpegConvert(wav, source, c.args));
        const std::string out = file("deepcopy" + std::to_string(index++) + ".flac");
        ASSERT_TRUE(encode(out, test::tone(440, 0.5, 48000, 2), source, {}, 0));
        long long total = 0;
        int bits = 0;
        ASSERT_TRUE(flacStreamInfo(out, total, bits));
        EXPECT_EQ(bits, c.bits);
    }
}

TEST_F(EncoderTest, NonFiniteSamplesAreWrittenAsSilence)
{
    Pcm pcm = test::tone(440, 1.0, 44100, 1);
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    // Cycles through the three bad values across the second half and leaves the first half as a
    // tone.
    for (size_t i = pcm.samples.size() / 2; i < pcm.samples.size(); ++i)
        pcm.samples[i] = bad[i % 3];
    const std::string out = file("nan.wav");
    ASSERT_TRUE(encode(out, pcm));
    Pcm back;
    ASSERT_TRUE(test::decodeAll(out, back));
    // Guards the loop below, which indexes the decoded samples by the length of the input. Padding
    // may make the decoded side longer.
    ASSERT_GE(back.samples.size(), pcm.samples.size());
    float loudestFirstHalf = 0;
    float loudestSecondHalf = 0;
    for (size_t i = 0; i < pcm.samples.size(); ++i) {
        float& loudest = i < pcm.samples.size() / 2 ? loudestFirstHalf : loudestSecondHalf;
        loudest = std::max(loudest, std::fabs(back.samples[i]));
    }
    // Shows that the good half survived, so a file that is silent throughout can't pass.
    EXPECT_GT(loudestFirstHalf, 0.4f);
    // Exact zero is a fair demand because WAV holds plain 16-bit samples here, with no lossy codec
    // to smear the tone into the silence.
    EXPECT_EQ(loudestSecondHalf, 0.0f);
}

// A relative name of the form "word:rest" reads to FFmpeg as a protocol it may not use,
// so it is written through a temporary file and copied into place.
TEST_F(EncoderTest, ANameFfmpegWillNotTakeIsWrittenThroughAPrivateTemporaryFile)
{
    // The names must be relative, as an absolute path begins with a slash and is not read as a
    // protocol. With this working folder, c.path and file(c.path) name the same file.
    test::ScopedCwd cwd(dir_.path().toStdString());
    ASSERT_TRUE(cwd.entered());
    const Pcm pcm = test::tone(440, 1.0, 44100, 2);
    // In the last row the folder "gone:dir" does not exist. open() and writePcm() still succeed,
    // since they work on the temporary file, and the failure shows only when finish() tries to put
    // the copy in place.
    const struct {
        const char* name;
        const char* path;
        const char* tempPattern;
        bool lands;
    } cases[] = {
        {"flac name", "take:1.flac", "aurele_[0-9a-f]{16}\\.flac", true},
        {"long extension dropped from the temporary name", "take:2.verylongext", "aurele_[0-9a-f]{16}", true},
        {"destination folder missing", "gone:dir/x.wav", "aurele_[0-9a-f]{16}\\.wav", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto encoder = Encoder::create(c.path);
        ASSERT_TRUE(encoder->open(c.path, pcm.rate, pcm.channels, 0, {}, {}));
        // Looked at between open() and finish(), the only time the temporary file exists.
        const auto temps = temporaryFiles();
        ASSERT_EQ(temps.size(), 1u);
        EXPECT_TRUE(std::regex_match(temps[0], std::regex(c.tempPattern))) << temps[0];
        // lstat does not follow links, so the mode checked is that of the entry itself; the mask
        // drops the file type bits.
        struct stat st {};
        ASSERT_EQ(::lstat((privateTemp() + "/" + temps[0]).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "the copy of the song is private";
        ASSERT_TRUE(encoder->writePcm(pcm.samples.data(), int(pcm.frames())));
        EXPECT_EQ(encoder->finish(), c.lands);
        EXPECT_TRUE(temporaryFiles().empty()) << "the temporary file is removed either way";
        EXPECT_EQ(fs::exists(c.path), c.lands);
        if (!c.lands)
            continue;
        Pcm back;
        // FFmpeg needs the absolute form to read the file back, while the plain file stream in
        // flacStreamInfo() takes the relative name as it is.
        ASSERT_TRUE(test::decodeAll(file(c.path), back));
        // A padded last FLAC frame can add up to 4608 / 44100, about 0.104 seconds, hence the
        // tolerance of 0.11.
        EXPECT_NEAR(back.seconds(), 1.0, 0.11);
        if (std::string(c.path).ends_with(".flac")) {
            long long total = 0;
            int bits = 0;
            ASSERT_TRUE(flacStreamInfo(c.path, total, bits));
            // FFmpeg fills in the total by going back to the header when the file is closed, so
            // this holds only if the copy into place happens after that.
            EXPECT_EQ(total, back.frames());
        }
    }

    {
        // The inner scope destroys the encoder before the final check, so it is the destructor
        // that has to clean up.
        auto abandoned = Encoder::create("take:3.wav");
        ASSERT_TRUE(abandoned->open("take:3.wav", 44100, 2, 0, {}, {}));
        EXPECT_EQ(temporaryFiles().size(), 1u);
    }
    EXPECT_TRUE(temporaryFiles().empty()) << "an encoder dropped without finish leaves no temporary file";
}

TEST_F(EncoderTest, ASourceThatIsAFifoGivesNoTagsAndIsNeverOpened)
{
    test::TestFifo fifo(file("pipe.flac"));
    ASSERT_TRUE(fifo.valid());
    const Pcm pcm = test::tone(440, 0.5, 44100, 2);
    bool encoded = false;
    // Opening a FIFO for reading can block until a writer appears, which would hang the save. The
    // helper's result tells whether the pipe was opened, so the encoder's own result leaves
    // through the captured flag.
    EXPECT_FALSE(fifo.openedDuring([&] { encoded = encode(file("copy.flac"), pcm, fifo.path()); }));
    EXPECT_TRUE(encoded) << "the copy is written without the source's tags";
}

TEST_F(EncoderTest, AFailedOpenLeavesNoFileBehind)
{
    // One encoder object goes through both failed opens and the calls after them, so finish() and
    // writePcm() must refuse cleanly in that state.
    auto encoder = Encoder::create(file("x.mp3"));
    EXPECT_FALSE(encoder->open(file("x.mp3"), 44100, 0, 192000, {}, {})) << "no channels";
    EXPECT_FALSE(encoder->open("", 44100, 2, 192000, {}, {}));
    EXPECT_FALSE(fs::exists(file("x.mp3")));
    EXPECT_FALSE(encoder->finish()) << "nothing to finish";
    const float silence[4] = {};
    EXPECT_FALSE(encoder->writePcm(silence, 2)) << "nothing open to write to";
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST(EncoderRate, TheRateIsTheSongsOwnOrTheNearestTheEncoderListsAbove)
{
    // The lists end with 0, as FFmpeg's do, and needn't be sorted: for 7000 the second list must
    // give 8000, its last entry, and not 44100, its first.
    const int opus[] = {48000, 24000, 16000, 12000, 8000, 0};
    const int lame[] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000, 0};
    // A listed rate is kept, otherwise the smallest one above is taken, so 22050 becomes 24000 for
    // Opus. When nothing is above, as for 96000, the highest wins, and a null list leaves the rate
    // alone.
    const struct {
        const int* list;
        int source;
        int expected;
    } cases[] = {
        {opus, 44100, 48000}, {opus, 22050, 24000}, {opus, 48000, 48000}, {opus, 8000, 8000},
        {opus, 96000, 48000}, {lame, 96000, 48000}, {lame, 44100, 44100}, {lame, 7000, 8000},
        {nullptr, 96000, 96000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detail::pickEncoderRate(c.list, c.source), c.expected) << c.source;
}

TEST(EncoderTable, ExtensionsPickTheirTablesWhateverTheirCase)
{
    // The order of a table is its preference: for M4A the lossy encoder comes first and the
    // lossless one last.
    EXPECT_STREQ(detail::pickProbes(".M4A").front().encoder, "aac");
    EXPECT_STREQ(detail::pickProbes(".m4a").back().encoder, "alac");
    EXPECT_STREQ(detail::pickProbes(".Opus").front().encoder, "libopus");
    // An empty extension gets the WAV table, and the next check pins that table to a single
    // candidate.
    EXPECT_STREQ(detail::pickProbes("").front().container, "wav");
    EXPECT_EQ(detail::pickProbes(".wav").size(), 1u);
}
} // namespace
} // namespace aurel
