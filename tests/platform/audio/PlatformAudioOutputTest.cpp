/*
 * Plays known tones through the platform's audio output into a private PulseAudio server and
 * measures what a recorder picks up at the sink. The parameterised test sends a file through
 * decoder, pitch engine and output, then checks frequency and length for several pairs of source
 * and sink formats. The other tests cover draining, a missing server, calls before start and after
 * stop, and a server that no longer answers. Tests with a server point the process at it before
 * they start the output.
 */
#include "core/audio/Decoder.h"
#include "core/audio/PitchEngine.h"
#include "platform/audio/PlatformAudioOutput.h"
#include "tests/support/PrivatePulseServer.h"
#include "tests/support/QtWait.h"
#include "tests/support/TestAudio.h"
#include "tests/support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace aurel {
namespace {

using Clock = std::chrono::steady_clock;

// Decodes a file, shifts it by `ratio` and plays it, the way the play thread does,
// followed by a little silence so that the whole song leaves the device buffer before
// the output stops.
void playThroughEngine(const std::string& path, double ratio)
{
    auto decoder = Decoder::create();
    ASSERT_TRUE(decoder->open(path));
    auto output = createPlatformAudioOutput();
    ASSERT_TRUE(output->start(decoder->sampleRate(), decoder->channels()));
    EXPECT_TRUE(output->isActive());
    auto engine = PitchEngine::create();
    ASSERT_TRUE(engine->configure(decoder->sampleRate(), decoder->channels()));
    engine->setPitch(ratio);
    // The buffer counts floats while receiveSamples takes its capacity in frames, hence the
    // division by the channel count: 8192 frames in stereo.
    std::vector<float> buffer(16384);
    const int channels = decoder->channels();
    // Loops until the engine has nothing more to give, so that a result larger than the buffer
    // still gets through in pieces.
    auto drain = [&] {
        int got = 0;
        while (engine->receiveSamples(buffer.data(), int(buffer.size()) / channels, got))
            output->write(buffer.data(), got);
    };
    decoder->decodeRange(0, 0, [&](const float* p, int n, int) {
        engine->putSamples(p, n);
        drain();
    });
    // The flush releases the samples the engine still holds back. They need a second drain, or the
    // end of the song would be lost.
    engine->flush();
    drain();
    const std::vector<float> silence(size_t(decoder->sampleRate() / 2) * size_t(channels), 0.0f);
    output->write(silence.data(), decoder->sampleRate() / 2);
    output->stop();
    EXPECT_FALSE(output->isActive());
}

// One pairing of a source file's format with a sink's format. The two rates differ in each case
// below, so the sound has to be resampled on its way.
struct SinkCase {
    const char* name;
    int sourceRate;
    int sourceChannels;
    int sinkRate;
    int sinkChannels;
};

// GoogleTest finds this overload by argument-dependent lookup; without it a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const SinkCase& c, std::ostream* os) { *os << c.name; }

class PlatformAudioOutputTest : public ::testing::TestWithParam<SinkCase> {};

// The ratio 432/440, about 0.982, must lower the pitch and leave the length alone: 4 seconds go
// in, and 4 seconds give or take 0.12 must come out.
TEST_P(PlatformAudioOutputTest, A440ToneShiftedTo432ComesOutOfTheSinkAt432)
{
    const SinkCase c = GetParam();
    test::PrivatePulseServer server(c.sinkRate, c.sinkChannels);
    ASSERT_TRUE(server.running()) << server.log();
    server.useForThisProcess();

    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/tone.flac";
    constexpr double kToneSeconds = 4.0;
    ASSERT_TRUE(test::writeToneFile(path, 440.0, kToneSeconds, c.sourceRate, c.sourceChannels));

    // Recording starts before playback, so that the beginning of the tone is not missed.
    test::SinkRecorder recorder(server, c.sinkRate, c.sinkChannels);
    ASSERT_TRUE(recorder.start());
    playThroughEngine(path, 432.0 / 440.0);
    ASSERT_TRUE(recorder.waitForSoundThenQuiet(0.1)) << "the whole song has come out of the sink";
    const test::Pcm recorded{recorder.stop(), c.sinkRate, c.sinkChannels};

    ASSERT_GT(recorded.seconds(), kToneSeconds);
    for (int ch = 0; ch < c.sinkChannels; ++ch) {
        const auto mono = test::channel(recorded, ch);
        // The tolerance of 0.5 Hz tells apart the likely mistakes: an unshifted tone would measure
        // 440 Hz, and 44100 Hz samples played unconverted at 48000 Hz would give about 470 Hz.
        EXPECT_NEAR(test::toneFrequency(mono, c.sinkRate, 0.0), 432.0, 0.5)
            << "channel " << ch << " at the sink's own rate";
        EXPECT_NEAR(test::soundingSeconds(mono, c.sinkRate), kToneSeconds, kToneSeconds * 0.03)
            << "channel " << ch << " plays as long as the song";
    }
}

INSTANTIATE_TEST_SUITE_P(Sinks, PlatformAudioOutputTest,
    ::testing::Values(SinkCase{"stereo44k_on_stereo48k", 44100, 2, 48000, 2},
                      SinkCase{"mono44k_on_stereo48k", 44100, 1, 48000, 2},
                      SinkCase{"stereo48k_on_mono44k", 48000, 2, 44100, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlatformAudioOutput, DrainPlaysOutTheBufferBeforeTheStreamCloses)
{
    test::PrivatePulseServer server;
    ASSERT_TRUE(server.running()) << server.log();
    server.useForThisProcess();
    // Silence first, so that the new stream has settled before anything sounds.
    test::Pcm song = test::tone(440, 3.5, 48000, 2);
    // 48000 floats are 24000 stereo frames, half a second.
    song.samples.insert(song.samples.begin(), size_t(48000 / 2 * 2), 0.0f);
    // The expected length is measured with the same function as the recording, so both sides count
    // the tone's edges in the same way.
    const double sounding = test::soundingSeconds(test::channel(song, 0), 48000);

    test::SinkRecorder recorder(server, 48000, 2);
    ASSERT_TRUE(recorder.start());
    auto output = createPlatformAudioOutput();
    ASSERT_TRUE(output->start(48000, 2));
    // `at` counts frames, so the sample pointer moves by twice as much. The last block is shorter:
    // 192000 frames leave 3584 after 46 full blocks.
    for (long long at = 0; at < song.frames(); at += 4096)
        output->write(song.samples.data() + at * 2, int(std::min<long long>(4096, song.frames() - at)));
    // Stop follows at once, so what is still buffered can be heard only if the drain waited for
    // it.
    output->drain();
    output->stop();
    const long long stopped = recorder.recordedFrames();
    // Another 9600 frames, 0.2 seconds, are recorded after the stop, so that sound still on its
    // way through the sink reaches the recorder.
    ASSERT_TRUE(test::waitUntil([&] { return recorder.recordedFrames() > stopped + 9600; }, 5000));
    const test::Pcm recorded{recorder.stop(), 48000, 2};
    EXPECT_NEAR(test::soundingSeconds(test::channel(recorded, 0), 48000), sounding, 0.02)
        << "stopping cut off what the device still held";
    output->drain(); // after stop: nothing to do
}

TEST(PlatformAudioOutput, WithoutASoundServerStartFailsPromptly)
{
    QTemporaryDir dir;
    // The socket path lies in a new, empty folder, so there is nothing to connect to.
    const std::string missing = "unix:" + dir.path().toStdString() + "/no-such-socket";
    const test::ScopedEnv noServer("PULSE_SERVER", missing.c_str());
    auto output = createPlatformAudioOutput();
    const auto began = Clock::now();
    EXPECT_FALSE(output->start(44100, 2));
    EXPECT_LT(Clock::now() - began, std::chrono::seconds(10)) << "start must not hang";
    EXPECT_FALSE(output->isActive());
    const std::vector<float> block(2048, 0.1f);
    output->write(block.data(), 1024); // nothing happens
    output->stop();
    output->stop();
}

TEST(PlatformAudioOutput, WriteAfterStopDoesNothingAndStopTwiceIsHarmless)
{
    test::PrivatePulseServer server;
    ASSERT_TRUE(server.running()) << server.log();
    server.useForThisProcess();
    auto output = createPlatformAudioOutput();
    // The same 4096 floats serve as 2048 stereo frames and, after the restart in mono, as 4096
    // frames.
    const std::vector<float> block(4096, 0.1f);
    output->write(block.data(), 2048); // before start
    ASSERT_TRUE(output->start(44100, 2));
    output->write(block.data(), 2048);
    output->stop();
    output->stop();
    EXPECT_FALSE(output->isActive());
    output->write(block.data(), 2048);
    ASSERT_TRUE(output->start(48000, 1)) << "an output can be started again";
    output->write(block.data(), 4096);
    output->stop();
}

TEST(PlatformAudioOutput, AStalledServerDoesNotHoldTheWriterForever)
{
    test::PrivatePulseServer server;
    ASSERT_TRUE(server.running()) << server.log();
    server.useForThisProcess();
    auto output = createPlatformAudioOutput();
    ASSERT_TRUE(output->start(48000, 2));
    // One second of stereo sound.
    const std::vector<float> block(48000 * 2, 0.1f);
    output->write(block.data(), 4800); // the buffer starts filling
    ::kill(pid_t(server.pid()), SIGSTOP);
    const auto began = Clock::now();
    for (int i = 0; i < 3; ++i)
        output->write(block.data(), 48000); // a second each; the server takes none of it
    EXPECT_LT(Clock::now() - began, std::chrono::seconds(20)) << "each write gives up after its bounded wait";
    const auto draining = Clock::now();
    output->drain();
    EXPECT_LT(Clock::now() - draining, std::chrono::seconds(3)) << "draining gives up too";
    ::kill(pid_t(server.pid()), SIGCONT);
    // The server has been resumed by now, so the stop meets a process that can answer.
    output->stop();
}

} // namespace
} // namespace aurel
