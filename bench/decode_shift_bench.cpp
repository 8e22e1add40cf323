// Decode plus pitch shift throughput, as a multiple of real time, for a generated
// 4-minute stereo 44.1 kHz song in FLAC and MP3. Run: build/<dir>/bench/decode_shift_bench

#include "core/audio/Decoder.h"
#include "core/audio/PitchEngine.h"

#include <benchmark/benchmark.h>

#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

// Synthesizes a song as WAV, has ffmpeg encode it to FLAC and MP3 in a temporary folder, then
// times decoding each one straight into the pitch engine. The files are made once, on the first
// call of fixture(), and shared by both benchmarks. Each iteration opens a new decoder and engine,
// drains the engine after every decoded block, and counts the frames that come out.
constexpr int kRate = 44100;
constexpr int kSeconds = 240;

// A chord of three partials tuned to A = 440 Hz, so the shifter works on music-like input.
bool writeSourceWav(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // 44100 * 240 = 10,584,000 frames; at 4 bytes each (two 16-bit channels) that is 42,336,000
    // data bytes, well within the 32-bit size fields.
    const uint32_t frames = kRate * kSeconds;
    const uint32_t dataBytes = frames * 4;
    // Both helpers write the host's byte order, which must be little-endian for a valid WAV
    // header.
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16), u16(1), u16(2), u32(kRate), u32(kRate * 4), u16(4), u16(16);
    std::fwrite("data", 1, 4, f);
    u32(dataBytes);
    std::vector<int16_t> block;
    block.reserve(2 * kRate);
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        const double v = 0.3 * std::sin(2 * std::numbers::pi * 440 * t) + 0.2 * std::sin(2 * std::numbers::pi * 554.37 * t)
            + 0.2 * std::sin(2 * std::numbers::pi * 659.26 * t);
        // The amplitudes sum to 0.7, so a sample stays within about 22,937 and cannot overflow 16
        // bits.
        const auto s = int16_t(std::lrint(v * 32767));
        block.push_back(s);
        block.push_back(s);
        if (block.size() >= 2 * kRate) {
            std::fwrite(block.data(), 2, block.size(), f);
            block.clear();
        }
    }
    std::fwrite(block.data(), 2, block.size(), f);
    return std::fclose(f) == 0;
}

struct Fixture {
    QTemporaryDir dir;
    std::string flac, mp3;
    bool ok = false;
    Fixture()
    {
        const std::string wav = dir.path().toStdString() + "/song.wav";
        flac = dir.path().toStdString() + "/song.flac";
        mp3 = dir.path().toStdString() + "/song.mp3";
        ok = writeSourceWav(wav);
        for (const std::string& out : {flac, mp3}) {
            QProcess p;
            p.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-i", QString::fromStdString(wav),
                               QString::fromStdString(out)});
            ok = ok && p.waitForFinished(300000) && p.exitCode() == 0;
        }
    }
};

Fixture& fixture()
{
    // Built while the benchmark function fetches its path, before the timed loop, so generation
    // and encoding stay out of the figures.
    static Fixture f;
    return f;
}

void decodeAndShift(benchmark::State& state, const std::string& path)
{
    if (!fixture().ok) {
        state.SkipWithError("could not generate the song (is ffmpeg installed?)");
        return;
    }
    std::vector<float> buffer(16384);
    double audioSeconds = 0;
    for (auto _ : state) {
        auto decoder = aurel::Decoder::create();
        auto engine = aurel::PitchEngine::create();
        if (!decoder->open(path) || !engine->configure(decoder->sampleRate(), decoder->channels())) {
            state.SkipWithError("open failed");
            return;
        }
        // A ratio of about 0.982, which moves the 440 Hz partial to 432 Hz.
        engine->setPitch(432.0 / 440.0);
        const int channels = decoder->channels();
        long long frames = 0;
        decoder->decodeRange(0, 0, [&](const float* p, int n, int) {
            engine->putSamples(p, n);
            int got = 0;
            // The capacity is passed in frames, not floats: 16384 / 2 = 8192 for stereo.
            while (engine->receiveSamples(buffer.data(), int(buffer.size()) / channels, got))
                frames += got;
        });
        // Input has ended; the frames the engine still holds are drained below so that they count
        // too.
        engine->flush();
        int got = 0;
        while (engine->receiveSamples(buffer.data(), int(buffer.size()) / channels, got))
            frames += got;
        benchmark::DoNotOptimize(frames);
        audioSeconds += double(frames) / decoder->sampleRate();
    }
    // kIsRate divides by elapsed time, wall time here because of UseRealTime: 720 s of audio in 6
    // s gives 120.
    state.counters["x_realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}

void BM_DecodeShiftFlac(benchmark::State& state) { decodeAndShift(state, fixture().flac); }
void BM_DecodeShiftMp3(benchmark::State& state) { decodeAndShift(state, fixture().mp3); }

BENCHMARK(BM_DecodeShiftFlac)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DecodeShiftMp3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
