#include "app/engine/ControllerCore.h"

#include "core/analysis/EstimationRoom.h"
#include "core/analysis/PitchDetector.h"
#include "core/analysis/TuningService.h"
#include "core/analysis/TuningOffsetEstimator.h"
#include "core/cache/FileStamp.h"
#include "core/cache/KnownEstimates.h"

namespace aurel::detail {
namespace {

constexpr int kQuickSeconds = 12;
constexpr int kPreciseSeconds = 90;
constexpr int kDetectorSeconds = 45;

} // namespace

// The quick-measurement thread of one start: measures the first seconds and
// hands the result to the running playback without a restart. A result for a start the
// user left is dropped, and then the song is not queued for the precise measurement.
void ControllerCore::quickMeasure(const std::string& path, int64_t startGeneration)
{
    const ShiftChoice choice = TuningService::offsetEnabled()
        ? quickChoice(TuningService::detect(path, kQuickSeconds))
        : quickChoice(PitchDetector::create()->detectFast(path));
    deliverResult(ResultStep::Quick, path, [&] {
        if (publisher_.publishResult(path, startGeneration, choice))
            queue_.pushFront(path);
    });
}

void ControllerCore::preloadCache(const std::vector<std::string>& paths)
{
    queue_.pushToCheck(paths);
}

// On a worker: which of the songs of a preload need measuring. Reads the cache and the
// failure list at the first use, and each song's stamp; a song that is not on disk is
// left out (the library shows its songs before it has looked for them). A song left out because it
// failed before and is unchanged is reported as failed: it will not be measured, and the
// window must not wait for it (also in a later run).
void ControllerCore::checkForMeasuring(const std::vector<std::string>& paths)
{
    cache_.ensureLoaded();
    failures_.ensureLoaded();
    std::vector<std::string> collected;
    for (const auto& path : paths) {
        const std::string stamp = fileSizeMtime(path);
        if (stamp.empty())
            continue; // not on disk (deleted, or on a drive not mounted): nothing to measure
        if (cache_.touchMeasured(path, stamp))
            continue; // measured, and the file is as it was
        if (failures_.failedWith(path, failureKey(stamp))) {
            // Failed before and unchanged since.
            publisher_.reportMeasurement(MeasurementReport{path, MeasurementOutcome::Failed, 0, {}});
            continue;
        }
        collected.push_back(path);
    }
    queue_.pushBack(collected);
}

// A precise-measurement worker, below normal priority. While a song plays it measures
// only that song; the rest of the queue waits until playback stops. At quit (the queue
// closed, or `stop` asked for) it takes nothing more and leaves after the job under way.
void ControllerCore::preciseWorkerLoop(std::stop_token stop)
{
    // Nested locks: the queue's, then the publisher's (for the playing song's path).
    const auto mayTake = [this](const std::string& front) {
        return !playback_.isPlaying() || front == publisher_.currentPath();
    };
    // The songs of a queue are measured in one room; it is given back whenever the
    // worker has to wait, so an idle player does not keep the memory of a measurement.
    EstimationRoom room;
    const auto releaseRoom = [&room] { room.release(); };
    while (const auto job = queue_.take(mayTake, stop, releaseRoom)) {
        if (job->toMeasure.empty())
            checkForMeasuring(job->toCheck);
        else
            measurePrecise(job->toMeasure, room);
    }
}

void ControllerCore::measurePrecise(const std::string& p, EstimationRoom& room)
{
    ShiftChoice choice;
    double measuredHz = 0;
    if (TuningService::offsetEnabled()) {
        // The file estimate is kept with the entry: a later save of the unchanged song
        // starts its robust measurement from it instead of estimating the song again.
        const std::string analysis = TuningOffsetEstimator::estimateFileAnalysis(kPreciseSeconds);
        const TuningEstimate estimate = TuningService::estimate(p, kPreciseSeconds, room);
        const TuningDecision d = TuningService::decide(estimate);
        choice = preciseChoice(d);
        measuredHz = d.measuredHz;
        // An undecided reading is cached too (as ambiguous), so that a later start
        // refuses it again without measuring.
        if (choice.outcome != MeasurementOutcome::Failed)
            cache_.put(p, CacheEntry{.hz = d.measuredHz,
                                      .conf = d.confidence,
                                      .ambiguous = d.ambiguous || !d.decided,
                                      .confirmed = true,
                                      .altHz = d.altHz,
                                      .estimate = fileEstimateRecord(estimate, analysis)});
    } else {
        const PitchResult r = PitchDetector::create()->detect(p, kDetectorSeconds);
        choice = preciseChoice(r);
        measuredHz = r.hz;
        if (choice.outcome != MeasurementOutcome::Failed)
            cache_.put(p, CacheEntry{.hz = r.hz, .conf = r.confidence, .confirmed = true});
    }
    if (choice.outcome == MeasurementOutcome::Failed) {
        failures_.markFailed(p);
        measuredHz = 0;
    }
    deliverResult(ResultStep::Precise, p, [&] {
        // For the playing song: its latest start, as long as nothing stopped it since.
        publisher_.publishResult(p, std::nullopt, choice);
        publisher_.reportMeasurement(MeasurementReport{p, choice.outcome, measuredHz, choice.message});
    });
}

KnownEstimate ControllerCore::knownEstimates()
{
    // Held by saves and batches that may outlive the controller: once the core has gone
    // nothing is known.
    return [weak = weak_from_this()](const std::string& path, const std::string& analysis)
               -> std::optional<TuningEstimate> {
        const std::shared_ptr<ControllerCore> core = weak.lock();
        if (!core)
            return std::nullopt;
        return knownEstimateIn(core->cache_, path, analysis);
    };
}

double ControllerCore::detectFull(const std::string& path)
{
    return detectThoroughly(path).hz;
}

void ControllerCore::recordMeasurement(const std::string& path, double hz, double confidence)
{
    if (path.empty() || !(hz > 0))
        return;
    threads_.start("aurel-record", [core = shared_from_this(), path, hz, confidence](std::stop_token) {
        core->deliverResult(ResultStep::Record, path, [&] {
            core->cache_.put(path, CacheEntry{.hz = hz, .conf = confidence, .confirmed = true});
        });
    });
}

std::string ControllerCore::failureSummary(const std::string& path)
{
    return PitchDetector::create()->failureSummary(path);
}

} // namespace aurel::detail
