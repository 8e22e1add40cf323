#pragma once

// The difference function of YIN, shared by the offset estimator's YIN kernel and the
// pitch detector's YIN collector so that both see the same numbers.

namespace aurel::detail {

class YinDifference {
public:
    // Writes the cumulative-mean-normalised difference of x[0 .. n-1] for the lags
    // 1 ... maxLag (maxLag < n) into work[1 .. maxLag] and returns the smallest of those
    // values, with its lag (the first one on a tie) in `minLag`. Reentrant; `work` is
    // the caller's.
    static double compute(const float* x, int n, int maxLag, double* work, int& minLag);
};

} // namespace aurel::detail
