#include "app/engine/ControllerCore.h"

#include "core/save/SavePipeline.h"

namespace aurel::detail {
namespace {

const char* const kSaving = "⏳ 全曲检测中，请耐心等待…";
constexpr double kMeasuredConfidence = 1.0;
constexpr double kLandingConfidence = 0.8;

} // namespace

// GUI thread. The save runs on a detached thread beside the playing song, which plays
// on: its next position report shows "playing" again while the busy text stays until
// the save ends.
void ControllerCore::requestSaveAs(const std::string& outDir, const std::string& ext, long bitrate)
{
    const PlayState shown = state().state;
    std::string source, stem;
    {
        std::lock_guard lock(pathMutex);
        source = currentPath;
        stem = currentStem;
    }
    if (source.empty() || (shown != PlayState::Playing && shown != PlayState::Paused))
        return;
    setState(PlayState::Busy, kSaving, MeasurementOutcome::None);
    const int64_t sourceRate = sourceBitRate.load();
    std::thread([self = shared_from_this(), source, outDir, stem, ext, bitrate, sourceRate] {
        const SaveResult result = SavePipeline::save(source, outDir, stem, ext, bitrate, sourceRate);
        if (result.ok && result.verified) {
            // A verified copy plays later without a second shift.
            const bool measured = result.outHz > 0;
            self->cache.put(result.outPath, measured ? result.outHz : result.landingHz,
                            measured ? kMeasuredConfidence : kLandingConfidence, false, 0, true, true);
        }
        self->wakePaused(false); // a paused song resumes with the result
        {
            std::lock_guard lock(self->displayMutex);
            self->display.state = PlayState::Playing;
            self->display.message = result.message;
            self->display.outcome = MeasurementOutcome::None;
        }
        self->notifyState();
    }).detach();
}

void ControllerCore::requestSave(const std::string& outDir)
{
    std::string ext;
    {
        std::lock_guard lock(pathMutex);
        ext = currentExt;
    }
    requestSaveAs(outDir, ext, 0);
}

} // namespace aurel::detail
