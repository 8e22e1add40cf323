#include "app/engine/ControllerCore.h"

#include "core/analysis/WorkerFrame.h"
#include "core/audio/Decoder.h"

#include <array>

namespace aurel::detail {
namespace {

constexpr int kReceiveFloats = 16384;  // processed samples taken from the shifter at a time
constexpr int64_t kReportEveryMs = 199; // a position report per 200 ms of decoded audio

const char* const kDecodeFailed =
    "⛔ 解码失败：文件可能是加密格式（KGM/NCM 等）或已损坏，请先转成普通 flac/mp3";
const char* const kDeviceFailed = "音频设备打开失败";

} // namespace

// The body of one detached play thread. Real-time rules: between blocks it does nothing
// but shift and write; the only waits are the paced device write and the pause.
// `generation` is read before every block and every write, so a stop, seek or new song
// makes this thread drop its work at once.
void ControllerCore::playLoop(const std::string& path, double ratio, double startSeconds, int64_t myGeneration)
{
    playbackStreamBegin();
    playingOwner = myGeneration;
    playing = true;
    auto stale = [&] { return generation.load() != myGeneration; };

    auto decoder = Decoder::create();
    std::unique_ptr<AudioOutput> output;
    std::unique_ptr<PitchEngine> engine;

    auto finish = [&] {
        {
            std::lock_guard lock(engineMutex);
            if (liveEngine == engine.get())
                liveEngine = nullptr;
        }
        // Only the thread that last claimed `playing` may clear it; a stale thread
        // ending late must not make the newer song look stopped.
        int64_t owner = myGeneration;
        if (playingOwner.compare_exchange_strong(owner, -1))
            playing = false;
        queueCv.notify_all(); // the workers may take the rest of the library now
        engine.reset();
        output.reset();
        decoder.reset();
        playbackStreamEnd();
    };

    // The song itself cannot be played: reported as such, so that the window may go on
    // with the next one.
    auto failSong = [&] {
        int64_t expected = myGeneration;
        if (!generation.compare_exchange_strong(expected, myGeneration + 1))
            return;
        {
            std::lock_guard lock(displayMutex);
            display.songUnplayable = true; // cleared by the next start
        }
        setState(PlayState::Error, kDecodeFailed);
    };

    if (!decoder->open(path)) {
        failSong();
        finish();
        return;
    }
    const int rate = decoder->sampleRate();
    const int channels = decoder->channels();
    sourceBitRate = decoder->bitRate();
    const double duration = decoder->durationSeconds();

    engine = PitchEngine::create();
    if (!engine->configure(rate, channels)) {
        // A layout the shifter cannot take is reported like a file that cannot be read.
        failSong();
        finish();
        return;
    }
    output = outputFactory();
    if (!output || !output->start(rate, channels)) {
        // Advancing the generation keeps a measurement of this start from publishing
        // "playing" over the error a moment later.
        int64_t expected = myGeneration;
        if (generation.compare_exchange_strong(expected, myGeneration + 1))
            setState(PlayState::Error, kDeviceFailed);
        finish();
        return;
    }
    engine->setPitch(ratio);
    {
        std::lock_guard lock(engineMutex);
        liveEngine = engine.get();
    }

    std::array<float, kReceiveFloats> buffer{};
    const int maxFrames = kReceiveFloats / channels;
    double decoded = 0;
    int64_t lastReportMs = 0;

    auto onBlock = [&](const float* frames, int frameCount, int) {
        if (stale())
            return;
        // Only a ratio handed over for this very start is taken: one meant for the next
        // song stays pending for that song's thread.
        if (pitchPending.load() && pendingGeneration.load() == myGeneration && pitchPending.exchange(false)) {
            std::lock_guard lock(engineMutex);
            engine->setPitch(pendingRatio.load());
        }
        std::unique_lock pauseLock(pauseMutex);
        pauseCv.wait(pauseLock, [&] { return !paused.load() || stale(); });
        if (stale())
            return;
        engine->putSamples(frames, frameCount);
        int got = 0;
        while (engine->receiveSamples(buffer.data(), maxFrames, got)) {
            if (stale())
                return;
            output->write(buffer.data(), got);
        }
        decoded += double(frameCount) / rate;
        const auto ms = int64_t(decoded * 1000);
        if (ms - lastReportMs > kReportEveryMs) {
            lastReportMs = ms;
            {
                std::lock_guard lock(displayMutex);
                // Checked again under the lock: a report of a song that was just
                // replaced must not land in the next song's snapshot.
                if (stale())
                    return;
                display.position = startSeconds + decoded;
                display.duration = duration;
                display.state = int(PlayState::Playing);
            }
            notifyState();
        }
    };

    const bool ok = decoder->decodeRange(startSeconds, 0, onBlock, stale);
    if (ok && !stale()) {
        engine->flush();
        int got = 0;
        while (engine->receiveSamples(buffer.data(), maxFrames, got)) {
            if (stale())
                break;
            output->write(buffer.data(), got);
        }
    }
    output->stop();
    decoder->close();

    if (ok) {
        int64_t expected = myGeneration;
        if (generation.compare_exchange_strong(expected, myGeneration + 1)) {
            const int64_t ended = myGeneration + 1;
            postToGui([weak = weak_from_this(), ended] {
                if (auto self = weak.lock())
                    self->onTrackEnded(ended);
            });
        }
    }
    finish();
}

} // namespace aurel::detail
