#include "core/analysis/TuningMatch.h"

#include <algorithm>
#include <cmath>

namespace aurel {
namespace {

constexpr double kNarrowSemitones = 0.5;   // one note: all values within half a semitone
constexpr double kNarrowConfidence = 0.9;
constexpr double kHzScale = 2500;          // (50 Hz)^2: the Hz term of the grid cost
constexpr double kMinMargin = 0.15;        // 1 - best/second needed for a verdict
constexpr double kSameGridCents = 1.0;

double centsBetween(double a, double b)
{
    return 1200 * std::log2(a / b);
}

// Distance in cents between two grids, after removing whole semitones.
double gridDistanceCents(double a, double b)
{
    const double c = centsBetween(a, b);
    return std::abs(c - 100 * std::round(c / 100));
}

// Moves a pitch by whole semitones into +-50 cents of 440 Hz: a single sustained note
// says which grid the recording uses, not which note A4 is.
double foldNear440(double hz)
{
    const double semitones = std::round(centsBetween(hz, 440.0) / 100);
    return hz * std::exp2(-semitones / 12);
}

double gridCost(const std::vector<double>& values, double tuning)
{
    double cost = 0;
    for (const double v : values) {
        const double s = 12 * std::log2(v / tuning);
        const double r = std::round(s);
        const double hzOff = v - tuning * std::exp2(r / 12);
        cost += hzOff * hzOff / kHzScale + (s - r) * (s - r);
    }
    return cost;
}

} // namespace

double tuningMatch(const std::vector<float>& values, double* conf, double* nearest)
{
    std::vector<double> sorted;
    sorted.reserve(values.size());
    for (const float v : values) {
        if (std::isfinite(v) && v > 0)
            sorted.push_back(v);
    }
    if (sorted.empty())
        return 0;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];

    const double width = 12 * std::log2(sorted.back() / median) - 12 * std::log2(sorted.front() / median);
    if (width < kNarrowSemitones) {
        const double folded = foldNear440(median);
        if (conf)
            *conf = kNarrowConfidence;
        if (nearest)
            *nearest = folded;
        return folded;
    }

    std::array<double, TUNINGS.size()> cost{};
    for (size_t i = 0; i < TUNINGS.size(); ++i)
        cost[i] = gridCost(sorted, TUNINGS[i]);
    size_t best = 0;
    for (size_t i = 1; i < TUNINGS.size(); ++i) {
        if (cost[i] < cost[best])
            best = i;
    }

    // The winner's class: every candidate on the same note grid; it is represented by
    // the member nearest 440 Hz, and the runner-up must come from outside it.
    auto sameClass = [&](size_t i) { return gridDistanceCents(TUNINGS[i], TUNINGS[best]) <= kSameGridCents; };
    size_t representative = best;
    double second = -1;
    for (size_t i = 0; i < TUNINGS.size(); ++i) {
        if (sameClass(i)) {
            if (std::abs(centsBetween(TUNINGS[i], 440.0)) < std::abs(centsBetween(TUNINGS[representative], 440.0)))
                representative = i;
        } else if (second < 0 || cost[i] < second) {
            second = cost[i];
        }
    }
    const double reference = TUNINGS[representative];
    if (nearest)
        *nearest = reference;

    double residual = 0;
    for (const double v : sorted) {
        const double s = 12 * std::log2(v / reference);
        residual += s - std::round(s);
    }
    residual /= double(sorted.size());

    const double bestCost = cost[best];
    if (bestCost > 0 && second > 0 && 1 - bestCost / second >= kMinMargin) {
        if (conf)
            *conf = 1 - bestCost / second;
        return reference * std::exp2(residual / 12);
    }
    return 0;
}

} // namespace aurel
