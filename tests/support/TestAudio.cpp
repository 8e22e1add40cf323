/*
 * Builds audio in memory, puts it on disk in various formats and measures what comes back. Signals
 * travel as interleaved Pcm: generated by toneSteps, written by writeWav directly or as the source
 * of an ffmpeg conversion, read again by decodeAll. The damaged and cut-off fixtures first write a
 * good file, then alter its bytes in place. For measuring, channel picks one channel out of the
 * Pcm, and toneFrequency and soundingSeconds work on that mono vector. No state is kept between
 * calls.
 */
#include "tests/support/TestAudio.h"

#include "core/audio/Decoder.h"
#include "core/audio/PitchEngine.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>

namespace aurel::test {

Pcm tone(double hz, double seconds, int rate, int channels, double amplitude)
{
    return toneSteps({hz}, seconds, rate, channels, amplitude);
}

Pcm toneSteps(const std::vector<double>& hzs, double secondsEach, int rate, int channels,
              double amplitude)
{
    Pcm pcm;
    pcm.rate = rate;
    pcm.channels = channels;
    // Each segment is rounded to whole frames on its own, so all have the same length: 0.5 s at
    // 44100 Hz gives 22050 frames apiece.
    const long long framesEach = (long long)std::llround(secondsEach * rate);
    pcm.samples.reserve(size_t(framesEach * (long long)hzs.size() * channels));
    // The phase runs on from one segment to the next; restarting it at zero would put a jump,
    // heard as a click, at each change of tone.
    double phase = 0;
    for (double hz : hzs) {
        const double step = 2 * std::numbers::pi * hz / rate;
        for (long long i = 0; i < framesEach; ++i) {
            const float v = float(amplitude * std::sin(phase));
            phase += step;
            for (int c = 0; c < channels; ++c)
                pcm.samples.push_back(v);
        }
    }
    return pcm;
}

bool writeWav(const std::string& path, const Pcm& pcm)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const uint32_t dataBytes = uint32_t(pcm.samples.size() * 2);
    // The integers go out in the host's byte order, which matches WAV's only on a little-endian
    // machine.
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size leaves out its own eight leading bytes: 4 for WAVE, 24 for the format chunk
    // and 8 for the data chunk's header make 36, plus the samples.
    u32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);
    u16(uint16_t(pcm.channels));
    u32(uint32_t(pcm.rate));
    u32(uint32_t(pcm.rate * pcm.channels * 2));
    u16(uint16_t(pcm.channels * 2));
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(dataBytes);
    std::vector<int16_t> data(pcm.samples.size());
    for (size_t i = 0; i < data.size(); ++i) {
        // Without the clamp a sample beyond full scale would not fit in 16 bits. Scaling by 32767
        // maps -1 and 1 to -32767 and 32767.
        const double v = std::clamp(double(pcm.samples[i]), -1.0, 1.0);
        data[i] = int16_t(std::lrint(v * 32767));
    }
    const bool ok = std::fwrite(data.data(), 2, data.size(), f) == data.size();
    // fclose writes out what is still buffered, so its result counts too. It stands first in the
    // condition so that the file is closed even after a short write.
    return std::fclose(f) == 0 && ok;
}

bool runTool(const std::string& program, const std::vector<std::string>& args, std::string* output,
             int timeoutMs)
{
    QStringList list;
    for (const auto& a : args)
        list << QString::fromStdString(a);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QString::fromStdString(program), list);
    if (!process.waitForStarted(10000))
        return false;
    // A program that reads its standard input sees the end of it at once instead of waiting until
    // the timeout.
    process.closeWriteChannel();
    const bool finished = process.waitForFinished(timeoutMs);
    // Read before the timeout is handled, so the caller also gets what a program that hung had
    // printed. When the program does not start, the output is left untouched.
    if (output)
        *output = process.readAll().toStdString();
    if (!finished) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool ffmpegConvert(const std::string& from, const std::string& to, const std::vector<std::string>& extra)
{
    std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-y", "-i", from};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(to);
    return runTool("ffmpeg", args);
}

bool writeToneFile(const std::string& path, double hz, double seconds, int rate, int channels)
{
    return writeAudioFile(path, tone(hz, seconds, rate, channels));
}

bool writeAudioFile(const std::string& path, const Pcm& pcm)
{
    // The comparison is case-sensitive and includes the dot: "a.wav" is written directly, while
    // "a.WAV" goes through ffmpeg.
    const auto dot = path.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : path.substr(dot);
    if (ext == ".wav")
        return writeWav(path, pcm);
    const std::string wav = path + ".src.wav";
    bool ok = writeWav(wav, pcm) && ffmpegConvert(wav, path);
    QFile::remove(QString::fromStdString(wav));
    return ok;
}

bool writeDamagedMp3(const std::string& path, double seconds)
{
    if (!writeToneFile(path, 440, seconds, 44100, 2))
        return false;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const qint64 size = file.size();
    // Half the size, written from a quarter in, leaves the first and last quarters as encoded: of
    // 400000 bytes, 100000 to 299999 are replaced and the length stays the same.
    QByteArray junk(size / 2, Qt::Uninitialized);
    uint32_t state = 0x2545F491u; // xorshift32: the same bytes on every run
    for (char& byte : junk) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = char(state & 0xff);
    }
    return file.seek(size / 4) && file.write(junk) == junk.size();
}

bool writeSongThatBreaksOff(const std::string& path, double heardSeconds, double statedSeconds)
{
    if (heardSeconds <= 0 || heardSeconds >= statedSeconds || !writeToneFile(path, 440, statedSeconds, 44100, 2))
        return false;
    // A steady tone compresses alike in every frame: the bytes kept are about the share
    // of the song kept.
    QFile file(QString::fromStdString(path));
    const qint64 size = file.size();
    // Keeping 3 of 10 seconds cuts a file of 1000000 bytes to 300000; the header at its start
    // still states the full length.
    return size > 0 && file.resize(qint64(double(size) * heardSeconds / statedSeconds));
}

bool decodeAll(const std::string& path, Pcm& out)
{
    auto decoder = Decoder::create();
    if (!decoder->open(path))
        return false;
    out = Pcm{};
    out.rate = decoder->sampleRate();
    out.channels = decoder->channels();
    bool channelsMatch = true;
    const DecodeEnd end = decoder->decodeRange(0, 0, [&](const float* p, int n, int c) {
        // Samples are stored flat under a single channel count, so a block with another count
        // would make the frames unreadable; the result is then false.
        if (c != out.channels)
            channelsMatch = false;
        out.samples.insert(out.samples.end(), p, p + size_t(n) * size_t(c));
    });
    return end == DecodeEnd::EndOfFile && channelsMatch;
}

bool pitchShifted(const Pcm& in, double ratio, Pcm& out)
{
    // This clears the output before the input is read, so the two must be different objects.
    out = Pcm();
    out.rate = in.rate;
    out.channels = in.channels;
    const auto engine = PitchEngine::create();
    const bool configured = engine->configure(in.rate, in.channels);
    engine->setPitch(ratio);
    constexpr int kBlock = 4096;
    std::vector<float> buffer(size_t(kBlock) * size_t(in.channels));
    auto drain = [&] {
        int got = 0;
        while (engine->receiveSamples(buffer.data(), kBlock, got))
            out.samples.insert(out.samples.end(), buffer.begin(), buffer.begin() + got * in.channels);
    };
    for (long long pos = 0; pos < in.frames(); pos += kBlock) {
        // The last block takes what is left: 10000 frames go in as 4096, 4096 and 1808.
        const int n = int(std::min<long long>(kBlock, in.frames() - pos));
        engine->putSamples(in.samples.data() + pos * in.channels, n);
        drain();
    }
    // The engine may still hold the tail of the song; flushing releases it, and only the second
    // drain collects it.
    engine->flush();
    drain();
    return configured;
}

// The index must be from 0 to channels - 1; it is not checked.
std::vector<float> channel(const Pcm& pcm, int index)
{
    std::vector<float> mono;
    mono.reserve(size_t(pcm.frames()));
    for (long long i = 0; i < pcm.frames(); ++i)
        mono.push_back(pcm.samples[size_t(i * pcm.channels + index)]);
    return mono;
}

double toneFrequency(const std::vector<float>& mono, int rate, double skipSeconds)
{
    // Only the sounding part counts: silence and the faint ringing after a song's end
    // cross zero too, at frequencies that have nothing to do with the tone.
    constexpr float kSounding = 0.05f;
    size_t begin = 0, end = mono.size();
    while (begin < end && std::fabs(mono[begin]) <= kSounding)
        ++begin;
    while (end > begin && std::fabs(mono[end - 1]) <= kSounding)
        --end;
    const size_t skip = size_t(skipSeconds * rate);
    // At least two samples must remain after the skips, since a crossing needs a pair. At 44100 Hz
    // a skip of 0.2 s is 8820 samples, so the sounding part needs 17642.
    if (end - begin < 2 * skip + 2)
        return 0;
    begin += skip;
    end -= skip;
    double first = -1, last = -1;
    long long crossings = 0;
    for (size_t i = begin + 1; i < end; ++i) {
        const float a = mono[i - 1], b = mono[i];
        if (a < 0 && b >= 0) {
            // The crossing is placed between the samples by a straight line: from -0.1 to 0.3 it
            // lies a quarter of a step after the first. The divisor is above zero because a < 0 <=
            // b.
            const double t = double(i - 1) + double(-a) / double(b - a);
            if (first < 0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 3 || last <= first)
        return 0;
    // N crossings enclose N - 1 periods: 441 of them spread over 44100 samples at 44100 Hz give
    // 440 Hz.
    return double(crossings - 1) * rate / (last - first);
}

// Quiet stretches between the first and last loud sample count as well. The result is 0 when no
// sample, or just one, exceeds the threshold.
double soundingSeconds(const std::vector<float>& mono, int rate, float threshold)
{
    long long first = -1, last = -1;
    for (size_t i = 0; i < mono.size(); ++i) {
        if (std::fabs(mono[i]) > threshold) {
            if (first < 0)
                first = (long long)i;
            last = (long long)i;
        }
    }
    return first < 0 ? 0 : double(last - first) / rate;
}

} // namespace aurel::test
