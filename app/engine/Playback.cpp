#include "app/engine/Playback.h"

#include "app/engine/StatePublisher.h"
#include "core/analysis/WorkerFrame.h"
#include "core/audio/Decoder.h"
#include "core/audio/FormatAdapter.h"
#include "core/audio/PitchEngine.h"

#include <array>

namespace aurel::detail {
namespace {

constexpr int kReceiveFloats = 16384;  // processed samples taken from the shifter at a time
constexpr int64_t kReportEveryMs = 199; // a position report per 200 ms of decoded audio

const char* const kDecodeFailed =
    "⛔ 解码失败：文件可能是加密格式（KGM/NCM 等）或已损坏，请先转成普通 flac/mp3";
const char* const kNotFound = "⛔ 文件不存在：可能已被移动、改名或删除";
const char* const kNoPermission = "⛔ 没有读取权限：请检查文件的访问权限";
const char* const kNotRegularFile = "⛔ 不是普通文件：文件夹、设备或循环链接无法播放";
const char* const kEmpty = "⛔ 文件为空：文件大小为 0 字节";
const char* const kReadBroken = "⛔ 读取中断：文件未能读到结尾（可能已被截断，或所在磁盘、网络已断开）";
const char* const kDeviceFailed = "音频设备打开失败";

// The failure text of a song that would not open.
const char* openFailureText(OpenFailure failure)
{
    switch (failure) {
    case OpenFailure::NotFound:
        return kNotFound;
    case OpenFailure::NoPermission:
        return kNoPermission;
    case OpenFailure::NotRegularFile:
        return kNotRegularFile;
    case OpenFailure::Empty:
        return kEmpty;
    case OpenFailure::None:
    case OpenFailure::Undecodable:
        break;
    }
    return kDecodeFailed;
}

} // namespace

void PendingRatio::offer(double ratio, int64_t generation)
{
    std::lock_guard lock(mutex_);
    ratio_ = ratio;
    generation_ = generation;
    pending_ = true;
}

bool PendingRatio::take(int64_t generation, double& ratio)
{
    if (!pending_.load())
        return false; // the common case, without the lock
    std::lock_guard lock(mutex_);
    if (!pending_ || generation_ != generation)
        return false;
    pending_ = false;
    ratio = ratio_;
    return true;
}

void PendingRatio::drop()
{
    std::lock_guard lock(mutex_);
    pending_ = false;
}

Playback::Playback(AudioOutputFactory outputFactory) : outputFactory_(std::move(outputFactory)) {}

void Playback::setPaused(bool paused)
{
    // Announced before the lock is asked for: the play thread lets the change in before
    // its next block instead of taking the lock again at once, which it would win over
    // and over while it has the CPU (a pause or a stop could then wait for seconds).
    ++pauseChanges_;
    {
        std::lock_guard lock(pauseMutex_);
        paused_ = paused;
        --pauseChanges_;
    }
    pauseCv_.notify_all();
}

// Real-time rules: between blocks the thread does nothing but shift and write; the only
// waits are the paced device write and the pause (with a pause change under way). The generation is read before every
// block and every write, so a stop, seek or new song makes this thread drop its work at
// once.
void Playback::play(const Song& song, StatePublisher& publisher, const Hooks& hooks)
{
    const int64_t myGeneration = song.generation;
    playbackStreamBegin();
    playingOwner_ = myGeneration;
    playing_ = true;
    auto stale = [&] { return !publisher.isCurrent(myGeneration); };

    auto decoder = Decoder::create();
    std::unique_ptr<AudioOutput> output;
    std::unique_ptr<PitchEngine> engine;

    auto finish = [&] {
        // Only the thread that last claimed `playing_` may clear it; a stale thread
        // ending late must not make the newer song look stopped.
        int64_t owner = myGeneration;
        if (playingOwner_.compare_exchange_strong(owner, -1))
            playing_ = false;
        hooks.idle(); // the workers may take the rest of the library now
        engine.reset();
        output.reset();
        decoder.reset();
        playbackStreamEnd();
    };

    double ratio = song.ratio;
    if (hooks.prepare) {
        const std::optional<double> prepared = hooks.prepare();
        if (!prepared) {
            finish(); // replaced before it began
            return;
        }
        ratio = *prepared;
    }
    // The song itself cannot be played: reported as such, so that the window may go on
    // with the next one.
    if (!decoder->open(song.path)) {
        publisher.publishFailure(myGeneration, openFailureText(decoder->openFailure()), true);
        finish();
        return;
    }
    const int sourceRate = decoder->sampleRate();
    sourceBitRate_ = decoder->bitRate();
    const double duration = decoder->durationSeconds();

    // The engine, and after it the device, get the source in a format the engine takes.
    FormatAdapter adapter;
    engine = PitchEngine::create();
    if (!adapter.open(sourceRate, decoder->channels()) || !engine->configure(adapter.rate(), adapter.channels())) {
        publisher.publishFailure(myGeneration, kDecodeFailed, true);
        finish();
        return;
    }
    const int channels = adapter.channels();
    output = outputFactory_();
    if (!output || !output->start(adapter.rate(), channels)) {
        publisher.publishFailure(myGeneration, kDeviceFailed, false);
        finish();
        return;
    }
    engine->setPitch(ratio);

    std::array<float, kReceiveFloats> buffer{};
    const int maxFrames = kReceiveFloats / channels;
    double decoded = 0;
    int64_t lastReportMs = 0;

    // Shifts adapted frames and writes what the engine gives back.
    const FrameCallback shiftAndWrite = [&](const float* frames, int frameCount, int) {
        engine->putSamples(frames, frameCount);
        int got = 0;
        while (engine->receiveSamples(buffer.data(), maxFrames, got)) {
            if (stale())
                return;
            output->write(buffer.data(), got);
        }
    };

    auto onBlock = [&](const float* frames, int frameCount, int) {
        if (stale())
            return;
        std::unique_lock pauseLock(pauseMutex_);
        pauseCv_.wait(pauseLock, [&] { return (!paused_.load() && pauseChanges_.load() == 0) || stale(); });
        if (stale())
            return;
        // Taken after the pause, so a ratio handed over while paused shifts the very
        // first block after resuming.
        if (double ratio; pendingRatio_.take(myGeneration, ratio))
            engine->setPitch(ratio);
        adapter.convert(frames, frameCount, shiftAndWrite);
        if (stale())
            return;
        decoded += double(frameCount) / sourceRate;
        const auto ms = int64_t(decoded * 1000);
        if (ms - lastReportMs > kReportEveryMs) {
            lastReportMs = ms;
            publisher.publishPosition(myGeneration, song.startSeconds + decoded, duration);
        }
    };

    const DecodeEnd end = decoder->decodeRange(song.startSeconds, 0, onBlock, stale);
    const bool ok = end == DecodeEnd::EndOfFile;
    if (ok && !stale()) {
        // The natural end: what the adapter and the shifter still hold, then what the
        // device holds, is heard before the end is reported and the next song starts.
        adapter.flush(shiftAndWrite);
        engine->flush();
        int got = 0;
        while (engine->receiveSamples(buffer.data(), maxFrames, got)) {
            if (stale())
                break;
            output->write(buffer.data(), got);
        }
        if (!stale())
            output->drain();
    }
    output->stop();
    decoder->close();

    if (ok && publisher.advanceIfCurrent(myGeneration))
        hooks.ended(myGeneration + 1);
    else if (end == DecodeEnd::ReadError || end == DecodeEnd::EndedEarly)
        // The song broke off: a failure of this song (the window goes on with the next),
        // not its end.
        publisher.publishFailure(myGeneration, kReadBroken, true);
    finish();
}

} // namespace aurel::detail
