/*
 * Turns a reference-pitch estimate into a verdict: shift to 432 Hz, pass through, or play
 * unchanged. Estimates come from TuningOffsetEstimator, and detect feeds one straight into decide,
 * which holds the policy. decide runs its checks in a fixed order, and the first that applies
 * returns: no usable reference, out of range, ambiguous, within the deadband, else a shift. No
 * state is kept between calls, so an estimate rebuilt from a cache takes the same path as a fresh
 * one.
 */
#include "core/analysis/TuningService.h"

#include "core/analysis/TargetPitch.h"
#include "core/analysis/TuningOffsetEstimator.h"
#include "core/config/DeveloperSwitches.h"
#include "core/text/CFormat.h"

#include <cmath>
#include <cstdlib>

namespace aurel {
namespace {

constexpr double kLowestHz = 426.0;     // outside 426 ... 456 Hz the semitone mirror cannot be told apart
constexpr double kHighestHz = 456.0;
constexpr double kAltNoteCents = 60.0;  // an other solution this far away is worth naming
constexpr double kWideSpreadCents = 10.0;
constexpr double kShownSpreadCents = 5.0;
constexpr double kGuessCents = 15.0;
constexpr int kFewFrames = 19;
constexpr int kDefaultSeconds = 90;

} // namespace

bool TuningService::offsetEnabled()
{
    return switches().offsetEstimator();
}

double TuningService::deadbandCents()
{
    return switches().deadbandCents();
}

TuningEstimate TuningService::estimate(const std::string& pathUtf8, int seconds)
{
    return TuningOffsetEstimator::estimateFile(pathUtf8, seconds);
}

TuningEstimate TuningService::estimate(const std::string& pathUtf8, int seconds, EstimationRoom& room)
{
    return TuningOffsetEstimator::estimateFile(pathUtf8, seconds, room);
}

TuningDecision TuningService::detect(const std::string& pathUtf8, int seconds)
{
    return decide(TuningOffsetEstimator::estimateFile(pathUtf8, seconds <= 0 ? kDefaultSeconds : seconds));
}

TuningDecision TuningService::decide(const TuningEstimate& e)
{
    TuningDecision d;
    d.confidence = e.confidence;
    d.spreadCents = e.spreadCents;
    d.ambiguous = e.ambiguous;
    d.altHz = e.altHz;

    // Written as a negated comparison so that a NaN reference is turned away with zero and
    // negative ones; the logarithms and the division below need a positive value.
    if (!e.ok || !(e.refHz > 0)) {
        d.message = e.noReference ? "无调律基准（环境音/纯节奏/无旋律），原样播放不变调" : "未定（证据不足，原样播放）";
        return d;
    }
    // Set before the range and ambiguity checks, so those outcomes still report the measured pitch
    // while ratio stays 1 and decided stays false.
    d.measuredHz = e.refHz;
    if (e.refHz < kLowestHz || e.refHz > kHighestHz) {
        d.undeterminable = true;
        d.message = "调律超出可判定范围（实测 " + fixedDecimal(e.refHz, 1) + "Hz，差一个半音的镜像解无法区分），原样播放";
        return d;
    }
    if (e.ambiguous) {
        d.undeterminable = true;
        d.message = e.altHz > 0
            ? "调律无法唯一确定（可能 " + fixedDecimal(e.refHz, 1) + "Hz 或 " + fixedDecimal(e.altHz, 1) + "Hz，两者波形等价），原样播放"
            : "调律无法唯一确定（实测约 " + fixedDecimal(e.refHz, 1) + "Hz，越出常见区间），原样播放";
        return d;
    }

    // An other solution a semitone away (the estimator's mirror, or the estimate that an
    // absolute reading overruled) is named; one within 60 cents is the same note.
    const std::string altNote = (e.altHz > 0 && std::abs(1200.0 * std::log2(e.altHz / e.refHz)) > kAltNoteCents)
        ? "（另有同波形解 " + fixedDecimal(e.altHz, 1) + "Hz）"
        : std::string();
    std::string suffix;
    if (e.spreadCents > kWideSpreadCents)
        suffix = "（±" + fixedDecimal(e.spreadCents, 0) + " 分币，该曲音准不稳）" + altNote;
    else if (e.spreadCents > kShownSpreadCents)
        suffix = "（±" + fixedDecimal(e.spreadCents, 0) + " 分币）";
    else
        suffix = altNote;

    const double cents = 1200.0 * std::log2(e.refHz / kTargetHz);
    // Only labels the text; the shift is applied all the same. With 19 frames, 440 Hz (31.8 cents
    // off) gets the note and 434 Hz (8.0 cents) does not.
    const std::string guess =
        (e.frameCount <= kFewFrames && std::abs(cents) > kGuessCents) ? "（无稳定调律，此数为估算）" : "";
    // The bound is inclusive. With a deadband of 3, 432.7 Hz (2.8 cents) passes through and 433 Hz
    // (4.0 cents) is shifted.
    if (std::abs(cents) <= deadbandCents()) {
        d.decided = d.alreadyAt432 = true;
        d.message = "已 432（实测 " + fixedDecimal(e.refHz, 1) + "Hz，" + fixedDecimal(cents, 1, true) + " 分币）" + suffix
            + "（直通，不再变调）";
        return d;
    }
    // Below 1 lowers the pitch: 440 Hz gives 432 / 440 = 0.9818.
    d.ratio = kTargetHz / e.refHz;
    d.decided = true;
    d.message = fixedDecimal(e.refHz, 1) + "Hz" + suffix + "→432Hz" + guess;
    return d;
}

} // namespace aurel
