#include "app/engine/ControllerCore.h"

#include "core/text/CFormat.h"

#include "core/analysis/TuningService.h"

#include <cmath>
#include <cstdio>

namespace aurel::detail {
namespace {

constexpr double kTargetHz = 432.0;
constexpr double kMaxReferenceHz = 2000.0; // above this a "reference" is not a tuning
constexpr double kGuessConfidence = 0.401;
constexpr double kGuessCents = 15.0;

} // namespace

bool ControllerCore::chooseCachedShift(const std::string& path, double& ratio, std::string& message,
                                       MeasurementOutcome& outcome)
{
    const std::optional<CacheEntry> entry = cache.lookupForPlay(path);
    if (!entry || entry->hz <= 0)
        return false;
    const double hz = entry->hz;
    if (entry->vf) {
        // A re-tuned copy this program wrote and verified: no second shift.
        ratio = 1.0;
        message = cformat("▶ 已 432（本机转存，落点 %.2fHz，不再变调）", hz);
        outcome = MeasurementOutcome::PassedThrough432;
        std::lock_guard lock(displayMutex);
        workingRefHz = 0;
        workingRatio = 1.0;
        return true;
    }
    TuningDecision decision;
    if (TuningService::offsetEnabled()) {
        TuningEstimate estimate;
        estimate.refHz = hz;
        estimate.confidence = entry->conf;
        estimate.ambiguous = entry->a;
        estimate.altHz = entry->ah;
        estimate.ok = true;
        estimate.rmsCents = 2;
        estimate.spreadCents = 2;
        decision = TuningService::decide(estimate); // an ambiguous result is refused again
    } else {
        decision.measuredHz = hz;
        decision.ratio = (std::isfinite(hz) && hz > 0 && hz <= kMaxReferenceHz) ? kTargetHz / hz : 1.0;
        decision.decided = true;
    }
    if (!decision.decided) {
        ratio = 1.0;
        message = cformat("▶ %s（缓存 %.1fHz）", decision.message.c_str(), hz);
        outcome = MeasurementOutcome::Undecided;
    } else {
        ratio = originalMode.load() ? 1.0 : decision.ratio;
        if (decision.alreadyAt432) {
            message = cformat("▶ 已 432（缓存 %.1fHz，不再变调）", hz);
            outcome = MeasurementOutcome::PassedThrough432;
        } else {
            const bool guess = entry->conf <= kGuessConfidence && std::fabs(1200.0 * std::log2(hz / kTargetHz)) > kGuessCents;
            message = cformat("▶ 读取检测结果 %.1fHz→432Hz（缓存，%.0f%%）%s", hz, shownPercent(entry->conf),
                             guess ? "（无稳定调律，此数为估算）" : "");
            outcome = MeasurementOutcome::Shifted;
        }
    }
    std::lock_guard lock(displayMutex);
    workingRefHz = hz;
    workingRatio = ratio;
    return true;
}

// The one place where a song begins to play (GUI thread).
void ControllerCore::startPlay(const std::string& path, int index, double startSeconds, double manualHz)
{
    stopInternal();
    // A ratio handed over for the song that just stopped must not reach the next one.
    pitchPending = false;

    std::string previous;
    {
        std::lock_guard lock(pathMutex);
        previous = currentPath;
    }
    const double keptDuration = (!path.empty() && path == previous) ? state().duration : 0.0;
    {
        std::lock_guard lock(pathMutex);
        currentPath = path;
        currentExt = ".m4a";
        const auto slash = path.find_last_of("/\\");
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        currentStem = name;
        if (const auto dot = name.rfind('.'); dot != std::string::npos) {
            currentExt = name.substr(dot);
            currentStem = name.substr(0, dot);
        }
    }
    {
        std::lock_guard lock(displayMutex);
        display = DisplayState{};
        display.duration = keptDuration;
        display.path = path;
        display.mode = playMode.load();
        display.index = index;
        display.playlistSize = int(playlist.size());
    }

    double ratio = 1.0;
    std::string message;
    MeasurementOutcome outcome = MeasurementOutcome::None;
    bool quick = false;
    if (manualHz > 0) {
        ratio = (originalMode.load() || manualHz > kMaxReferenceHz) ? 1.0 : kTargetHz / manualHz;
        message = cformat("▶ 手动指定 %.1fHz→432Hz", manualHz);
        outcome = MeasurementOutcome::Shifted;
        std::lock_guard lock(displayMutex);
        workingRefHz = manualHz;
        workingRatio = ratio;
    } else if (manualHz < 0) {
        message = "原样播放（已忽略检测）";
        // The previous song's reference does not belong to this one.
        std::lock_guard lock(displayMutex);
        workingRefHz = 0;
        workingRatio = 1.0;
    } else if (!chooseCachedShift(path, ratio, message, outcome)) {
        ratio = 1.0;
        message = "▶ 原样播放（检测中，完成后自动调律）";
        outcome = MeasurementOutcome::Measuring;
        quick = true;
        std::lock_guard lock(displayMutex);
        workingRefHz = 0;
        workingRatio = 1.0;
    }
    int64_t myGeneration;
    {
        std::lock_guard publish(publishMutex);
        myGeneration = generation.fetch_add(1) + 1;
        // A reference the user chose, or the choice to ignore measuring, is final for
        // this start: no measurement result replaces it (it is still cached).
        startTakesResults = manualHz == 0;
    }
    songGeneration = myGeneration;

    setState(PlayState::Playing, message, outcome);
    std::thread([self = shared_from_this(), path, ratio, startSeconds, myGeneration] {
        self->playLoop(path, ratio, startSeconds, myGeneration);
    }).detach();
    if (quick) {
        std::thread([self = shared_from_this(), path, myGeneration] { self->quickMeasure(path, myGeneration); })
            .detach();
    }
    queueCv.notify_all(); // a worker may take the new song as soon as it is queued
}

} // namespace aurel::detail
