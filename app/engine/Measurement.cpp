#include "app/engine/ControllerCore.h"

#include "core/text/CFormat.h"

#include "core/analysis/PitchDetector.h"
#include "core/analysis/TuningService.h"
#include "core/audio/Decoder.h"
#include "core/cache/FileStamp.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace aurel::detail {
namespace {

constexpr double kTargetHz = 432.0;
constexpr double kMaxReferenceHz = 2000.0;
constexpr int kQuickSeconds = 12;
constexpr int kPreciseSeconds = 90;
constexpr int kDetectorSeconds = 45;
constexpr size_t kLongTextBytes = 199;
constexpr size_t kShortTextBytes = 159;
// Workers are woken whenever playback stops or a song starts; the time-out is only a
// backstop, so the library queue can never stall for longer than this.
constexpr auto kWorkerBackstop = std::chrono::seconds(1);

const char* const kQuickUndecided = "▶ 原样播放（快检未定，后台全曲精测中，出结果自动调律）";

} // namespace

bool ControllerCore::publishResult(const std::string& path, int64_t startGeneration, bool requirePlaying,
                                   double ratio, double refHz, bool changeRatio, const std::string& message,
                                   MeasurementOutcome outcome)
{
    std::lock_guard publish(publishMutex);
    if (generation.load() != startGeneration)
        return false; // the user moved on: this result belongs to nothing that plays
    if (!startTakesResults)
        return false; // the user chose the reference of this start
    {
        std::lock_guard lock(pathMutex);
        if (currentPath != path)
            return false;
    }
    if (requirePlaying && !playing.load())
        return false;
    {
        std::lock_guard lock(displayMutex);
        if (changeRatio) {
            handOverRatio(ratio, startGeneration);
            workingRatio = ratio;
            workingRefHz = refHz;
        }
        // A result never resumes a song: a paused song stays paused (the new ratio
        // waits for the play thread's next block) and a running save keeps its state.
        if (display.state != PlayState::Paused && display.state != PlayState::Busy)
            display.state = PlayState::Playing;
        display.message = message;
        display.outcome = outcome;
        display.refHz = workingRefHz;
        display.ratio = workingRatio;
        display.originalMode = originalMode.load();
        display.mode = playMode.load();
    }
    postSnapshot();
    return true;
}

void ControllerCore::quickMeasure(const std::string& path, int64_t g)
{
    if (TuningService::offsetEnabled()) {
        const TuningDecision d = TuningService::detect(path, kQuickSeconds);
        if (!d.decided) {
            if (publishResult(path, g, false, 1.0, 0, false, kQuickUndecided, MeasurementOutcome::Measuring))
                enqueuePrecise(path);
            return;
        }
        const double ratio = (d.alreadyAt432 || originalMode.load()) ? 1.0 : d.ratio;
        const std::string text =
            truncateUtf8(cformat("▶ 快检：%s（%.0f%%）", d.message.c_str(), shownPercent(d.confidence)), kLongTextBytes);
        const auto outcome = d.alreadyAt432 ? MeasurementOutcome::PassedThrough432 : MeasurementOutcome::Shifted;
        if (publishResult(path, g, false, ratio, d.measuredHz, true, text, outcome))
            enqueuePrecise(path);
        return;
    }
    const PitchResult p = PitchDetector::create()->detectFast(path);
    if (p.hz > 0) {
        const double ratio = (originalMode.load() || p.hz > kMaxReferenceHz) ? 1.0 : kTargetHz / p.hz;
        const std::string text = truncateUtf8(
            cformat("▶ 检测已升级：快检 %.1fHz→432Hz（%.0f%%）", double(p.hz), shownPercent(p.confidence)),
            kShortTextBytes);
        if (publishResult(path, g, false, ratio, p.hz, true, text, MeasurementOutcome::Shifted))
            enqueuePrecise(path);
        return;
    }
    if (publishResult(path, g, false, 1.0, 0, false, kQuickUndecided, MeasurementOutcome::Measuring))
        enqueuePrecise(path);
}

void ControllerCore::enqueuePrecise(const std::string& path)
{
    {
        std::lock_guard lock(queueMutex);
        if (!preciseQueue.empty() && preciseQueue.front() == path)
            return;
        const auto it = std::find(preciseQueue.begin(), preciseQueue.end(), path);
        if (it != preciseQueue.end())
            preciseQueue.erase(it);
        preciseQueue.push_front(path);
    }
    queueCv.notify_one();
}

void ControllerCore::preloadCache(const std::vector<std::string>& paths)
{
    cache.ensureLoaded();
    failures.ensureLoaded();
    std::vector<std::string> collected;
    for (const auto& path : paths) {
        const std::string stamp = fileSizeMtime(path);
        if (failures.failedWith(path, failureKey(stamp)))
            continue; // failed before and unchanged since
        if (!stamp.empty() && cache.touchMeasured(path, stamp))
            continue; // measured, and the file is as it was
        collected.push_back(path);
    }
    if (collected.empty())
        return;
    {
        std::lock_guard lock(queueMutex);
        for (const auto& path : collected)
            if (std::find(preciseQueue.begin(), preciseQueue.end(), path) == preciseQueue.end())
                preciseQueue.push_back(path);
    }
    queueCv.notify_all();
}

std::vector<std::string> ControllerCore::preciseQueueSnapshot()
{
    std::lock_guard lock(queueMutex);
    return {preciseQueue.begin(), preciseQueue.end()};
}

// A precise-measurement worker, below normal priority. While a song plays it takes only
// that song; the rest of the queue waits until playback stops. At quit it drops what is
// queued and leaves after the measurement under way.
void ControllerCore::preciseWorkerLoop()
{
    for (;;) {
        std::string path;
        {
            std::unique_lock lock(queueMutex);
            for (;;) {
                if (quit)
                    return;
                if (!preciseQueue.empty()) {
                    bool mayTake = !playing.load();
                    if (!mayTake) {
                        std::lock_guard pathLock(pathMutex); // nested: queueMutex, then pathMutex
                        mayTake = preciseQueue.front() == currentPath;
                    }
                    if (mayTake)
                        break;
                }
                queueCv.wait_for(lock, kWorkerBackstop);
            }
            path = preciseQueue.front();
            preciseQueue.pop_front();
        }
        measurePrecise(path);
    }
}

void ControllerCore::measurePrecise(const std::string& p)
{
    MeasurementReport report{p, MeasurementOutcome::Failed, 0, {}};
    if (TuningService::offsetEnabled()) {
        const TuningDecision d = TuningService::detect(p, kPreciseSeconds);
        if (d.decided) {
            cache.put(p, d.measuredHz, d.confidence, d.ambiguous, d.altHz, true, false);
            const double ratio = (d.alreadyAt432 || originalMode.load()) ? 1.0 : d.ratio;
            report.outcome = d.alreadyAt432 ? MeasurementOutcome::PassedThrough432 : MeasurementOutcome::Shifted;
            report.hz = d.measuredHz;
            report.reason = truncateUtf8(cformat("▶ 精测：%s（%.0f%%）", d.message.c_str(), shownPercent(d.confidence)),
                                         kLongTextBytes);
            publishResult(p, songGeneration.load(), true, ratio, d.measuredHz, true, report.reason, report.outcome);
        } else {
            if (d.undeterminable && d.measuredHz > 0) {
                cache.put(p, d.measuredHz, d.confidence, true, d.altHz, true, false);
                report.outcome = MeasurementOutcome::Undecided;
                report.hz = d.measuredHz;
            } else {
                failures.markFailed(p);
            }
            report.reason = "⚠️ " + d.message;
            publishResult(p, songGeneration.load(), false, 1.0, 0, false, report.reason, report.outcome);
        }
        reportMeasurement(std::move(report));
        return;
    }
    const PitchResult r = PitchDetector::create()->detect(p, kDetectorSeconds);
    if (r.hz > 0) {
        cache.put(p, r.hz, r.confidence, false, 0, true, false);
        const double ratio = (originalMode.load() || r.hz > kMaxReferenceHz) ? 1.0 : kTargetHz / r.hz;
        report.outcome = MeasurementOutcome::Shifted;
        report.hz = r.hz;
        report.reason = truncateUtf8(
            cformat("▶ 检测已升级：%.1fHz→432Hz（%.0f%%）", double(r.hz), shownPercent(r.confidence)), kShortTextBytes);
        publishResult(p, songGeneration.load(), true, ratio, r.hz, true, report.reason, report.outcome);
    } else {
        failures.markFailed(p);
        report.reason = "⚠️ 未检测到，已入疑难队列（原样播放）";
        publishResult(p, songGeneration.load(), false, 1.0, 0, false, report.reason, report.outcome);
    }
    reportMeasurement(std::move(report));
}

double ControllerCore::detectFull(const std::string& path)
{
    auto detector = PitchDetector::create();
    const PitchResult whole = detector->detect(path, kDetectorSeconds);
    if (whole.hz > 0)
        return whole.hz;
    double duration = 0;
    if (auto decoder = Decoder::create(); decoder->open(path))
        duration = decoder->durationSeconds();
    for (double fraction : {0.0, 0.25, 0.5, 0.75}) {
        const PitchResult r = detector->detectWindow(path, fraction * duration, kDetectorSeconds);
        if (r.hz > 0)
            return r.hz;
    }
    return 0;
}

std::string ControllerCore::failureSummary(const std::string& path)
{
    return PitchDetector::create()->failureSummary(path);
}

} // namespace aurel::detail
