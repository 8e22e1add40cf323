#include "app/engine/ControllerCore.h"

#include "core/save/SavePipeline.h"

namespace aurel::detail {
namespace {

const char* const kSaving = "⏳ 全曲检测中，请耐心等待…";
constexpr double kMeasuredConfidence = 1.0;
constexpr double kLandingConfidence = 0.8;

} // namespace

// GUI thread. The save runs on an engine thread beside the playing song, which plays
// on: its next position report shows "playing" again while the busy text stays until
// the save ends.
void ControllerCore::requestSaveAs(const std::string& outDir, const std::string& ext, long bitrate)
{
    if (!songPlayingOrPaused())
        return;
    const std::string source = publisher_.currentPath();
    const std::string stem = songFileName(source).stem;
    publisher_.publish(PlayState::Busy, kSaving, MeasurementOutcome::None);
    const long long sourceRate = playback_.sourceBitRate();
    // Quitting cancels the save through saves_; it stops at its next check.
    threads_.start("aurel-save", [self = shared_from_this(), source, outDir, stem, ext, bitrate, sourceRate](
                                     std::stop_token) {
        const SaveResult result = SavePipeline::save(source, outDir, stem, ext, bitrate, sourceRate, &self->saves_,
                                                     self->knownEstimates());
        if (result.ok && result.verified) {
            // A verified copy plays later without a second shift.
            const bool measured = result.outHz > 0;
            self->cache_.put(result.outPath, CacheEntry{.hz = measured ? result.outHz : result.landingHz,
                                                        .conf = measured ? kMeasuredConfidence : kLandingConfidence,
                                                        .confirmed = true,
                                                        .verifiedCopy = true});
        }
        // The result text always shows; the song plays again (a paused one resumes) only
        // while it is still the one the save was asked for.
        self->deliverResult(ResultStep::Save, source, [&] {
            if (self->publisher_.publishSaveResult(source, result.message))
                self->playback_.setPaused(false);
        });
    });
}

void ControllerCore::requestSave(const std::string& outDir)
{
    requestSaveAs(outDir, songFileName(publisher_.currentPath()).ext, 0);
}

} // namespace aurel::detail
