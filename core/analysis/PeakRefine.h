#pragma once

#include <cmath>
#include <optional>

namespace aurel {

// A peak (or dip) found at a whole bin or lag lies between the grid points: the vertex of
// the parabola through the value there (`mid`) and its two neighbours (`left` at -1,
// `right` at +1) is where it really is. Returns the vertex's offset from the middle
// point in units of the grid step, 0.5 (left - right) / (left - 2 mid + right); none
// when the curvature |left - 2 mid + right| is at most `minCurvature` (the three values
// lie on a line, the vertex could be anywhere). The caller decides how far an offset may
// reach (a clamp to [-1, 1], or dropping one outside it). Every spectral and lag peak of
// the analysis is refined by this one step. Pure; any thread.
inline std::optional<double> parabolicPeakOffset(double left, double mid, double right,
                                                 double minCurvature = 1e-12)
{
    const double curvature = left - 2 * mid + right;
    if (!(std::abs(curvature) > minCurvature))
        return std::nullopt;
    return 0.5 * (left - right) / curvature;
}

} // namespace aurel
