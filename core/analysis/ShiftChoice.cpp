#include "core/analysis/ShiftChoice.h"

#include "core/analysis/TargetPitch.h"
#include "core/text/CFormat.h"
#include "core/text/Utf8Prefix.h"

#include <algorithm>
#include <cmath>

namespace aurel {
namespace {

// A cached reading this weak and this far from 432 Hz is said to be an estimate.
constexpr double kGuessConfidence = 0.401;
constexpr double kGuessCents = 15.0;
// Longest status texts, in bytes: the analyser's own message takes more room.
constexpr size_t kLongTextBytes = 199;
constexpr size_t kShortTextBytes = 159;

const char* const kQuickUndecided = "▶ 原样播放（快检未定，后台全曲精测中，出结果自动调律）";

ShiftChoice withReference(double ratio, double refHz, std::string message, MeasurementOutcome outcome)
{
    return ShiftChoice{ratio, refHz, std::move(message), outcome};
}

// A text only: the ratio and reference stay as they are.
ShiftChoice textOnly(std::string message, MeasurementOutcome outcome)
{
    return ShiftChoice{1.0, 0, std::move(message), outcome};
}

// A decided result of the offset estimator: `label` and its text, with the confidence.
ShiftChoice decidedChoice(const TuningDecision& d, const char* label)
{
    const std::string text = cformat("▶ %s%s（%.0f%%）", label, d.message.c_str(), shownPercent(d.confidence));
    return withReference(d.alreadyAt432 ? 1.0 : d.ratio, d.measuredHz, utf8Prefix(text, kLongTextBytes),
                         d.alreadyAt432 ? MeasurementOutcome::PassedThrough432 : MeasurementOutcome::Shifted);
}

// A reading of the plain detector; `quick` marks the quick one in the text.
ShiftChoice detectorChoice(const PitchResult& p, const char* quick)
{
    return withReference(ratioForReference(p.hz), p.hz,
                         utf8Prefix(cformat("▶ 检测已升级：%s%.1fHz→432Hz（%.0f%%）", quick, double(p.hz),
                                              shownPercent(p.confidence)),
                                      kShortTextBytes),
                         MeasurementOutcome::Shifted);
}

} // namespace

double ratioForReference(double hz)
{
    return (std::isfinite(hz) && hz > 0 && hz <= kMaxReferenceHz) ? kTargetHz / hz : 1.0;
}

double shownPercent(double confidence)
{
    if (!(confidence > 0))
        return 0; // also NaN
    return std::min(confidence, 1.0) * 100.0;
}

ShiftChoice manualChoice(double hz)
{
    // An absurd reference plays unshifted but is still shown as given.
    return withReference(ratioForReference(hz), hz, cformat("▶ 手动指定 %.1fHz→432Hz", hz),
                         MeasurementOutcome::Shifted);
}

ShiftChoice ignoredChoice()
{
    return withReference(1.0, 0, "原样播放（已忽略检测）", MeasurementOutcome::None);
}

ShiftChoice unknownChoice()
{
    return withReference(1.0, 0, "▶ 原样播放（检测中，完成后自动调律）", MeasurementOutcome::Measuring);
}

ShiftChoice cachedChoice(const CachedReading& reading, bool offsetEstimator)
{
    const double hz = reading.hz;
    if (reading.verifiedCopy) {
        // A re-tuned copy this program wrote and verified: no second shift.
        return withReference(1.0, 0, cformat("▶ 已 432（本机转存，落点 %.2fHz，不再变调）", hz),
                             MeasurementOutcome::PassedThrough432);
    }
    TuningDecision decision;
    if (offsetEstimator) {
        TuningEstimate estimate;
        estimate.refHz = hz;
        estimate.confidence = reading.confidence;
        estimate.ambiguous = reading.ambiguous;
        estimate.altHz = reading.altHz;
        estimate.ok = true;
        estimate.rmsCents = 2;
        estimate.spreadCents = 2;
        decision = TuningService::decide(estimate); // an ambiguous reading is refused again
    } else {
        decision.measuredHz = hz;
        decision.ratio = ratioForReference(hz);
        decision.decided = true;
    }
    if (!decision.decided) {
        return withReference(1.0, hz, cformat("▶ %s（缓存 %.1fHz）", decision.message.c_str(), hz),
                             MeasurementOutcome::Undecided);
    }
    if (decision.alreadyAt432) {
        return withReference(1.0, hz, cformat("▶ 已 432（缓存 %.1fHz，不再变调）", hz),
                             MeasurementOutcome::PassedThrough432);
    }
    const bool guess = reading.confidence <= kGuessConfidence
        && std::fabs(1200.0 * std::log2(hz / kTargetHz)) > kGuessCents;
    return withReference(decision.ratio, hz,
                         cformat("▶ 读取检测结果 %.1fHz→432Hz（缓存，%.0f%%）%s", hz, shownPercent(reading.confidence),
                                 guess ? "（无稳定调律，此数为估算）" : ""),
                         MeasurementOutcome::Shifted);
}

ShiftChoice quickChoice(const TuningDecision& d)
{
    if (!d.decided)
        return textOnly(kQuickUndecided, MeasurementOutcome::Measuring);
    return decidedChoice(d, "快检：");
}

ShiftChoice quickChoice(const PitchResult& p)
{
    if (!(p.hz > 0))
        return textOnly(kQuickUndecided, MeasurementOutcome::Measuring);
    return detectorChoice(p, "快检 ");
}

ShiftChoice preciseChoice(const TuningDecision& d)
{
    if (!d.decided) {
        // A reading outside the tunings or with a mirror solution is kept (and refused
        // again at the next start); nothing usable at all is a failure.
        const bool measured = d.undeterminable && d.measuredHz > 0;
        return textOnly("⚠️ " + d.message, measured ? MeasurementOutcome::Undecided : MeasurementOutcome::Failed);
    }
    return decidedChoice(d, "精测：");
}

ShiftChoice preciseChoice(const PitchResult& r)
{
    if (!(r.hz > 0))
        return textOnly("⚠️ 未检测到，已入疑难队列（原样播放）", MeasurementOutcome::Failed);
    return detectorChoice(r, "");
}

} // namespace aurel
