#include "core/audio/DecodableAudio.h"

#include "core/audio/Decoder.h"

namespace aurel {

namespace {

// Seconds of audio read at most before a file counts as giving no sound: a damaged start
// that the decoder skips over still finds the music after it.
constexpr double kProbeSeconds = 10;

} // namespace

bool hasDecodableAudio(const std::string& pathUtf8, const std::function<bool()>& stopRequested)
{
    if (stopRequested && stopRequested())
        return false;
    auto decoder = Decoder::create();
    if (!decoder->open(pathUtf8))
        return false;
    bool decoded = false;
    decoder->decodeRange(
        0, kProbeSeconds, [&decoded](const float*, int frameCount, int) { decoded = decoded || frameCount > 0; },
        [&] { return decoded || (stopRequested && stopRequested()); });
    return decoded;
}

} // namespace aurel
