#include "core/analysis/YinDifference.h"

#include <limits>

namespace aurel::detail {

double YinDifference::compute(const float* x, int n, int maxLag, double* work, int& minLag)
{
    double running = 0;
    double globalMin = std::numeric_limits<double>::infinity();
    int globalLag = 1;
    for (int tau = 1; tau <= maxLag; ++tau) {
        // Four partial sums keep the loop from waiting on one accumulator; the order of
        // summation is free, the difference function itself is computed directly.
        double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        const int count = n - tau;
        int k = 0;
        for (; k + 4 <= count; k += 4) {
            const double d0 = double(x[k]) - double(x[k + tau]);
            const double d1 = double(x[k + 1]) - double(x[k + 1 + tau]);
            const double d2 = double(x[k + 2]) - double(x[k + 2 + tau]);
            const double d3 = double(x[k + 3]) - double(x[k + 3 + tau]);
            s0 += d0 * d0;
            s1 += d1 * d1;
            s2 += d2 * d2;
            s3 += d3 * d3;
        }
        for (; k < count; ++k) {
            const double d = double(x[k]) - double(x[k + tau]);
            s0 += d * d;
        }
        const double d = (s0 + s1) + (s2 + s3);
        running += d;
        const double c = running > 0 ? tau * d / running : 1.0;
        work[tau] = c;
        if (c < globalMin) {
            globalMin = c;
            globalLag = tau;
        }
    }
    minLag = globalLag;
    return globalMin;
}

} // namespace aurel::detail
