#pragma once

// The in-place complex FFT that every spectral analysis of the player uses: the pitch
// collectors, the offset estimator, the absolute readings and the read-back shift
// measurement. Its exact single-precision arithmetic is part of every stored
// measurement, so it is kept as it is rather than replaced by a faster library.

namespace aurel {

class FFT {
public:
    // Forward DFT of n points in place, X[k] = sum_j x[j] e^(-2 pi i jk/n), not scaled.
    // n must be a power of two (not checked); n < 2 leaves the arrays untouched.
    // Thread-safe: the twiddles of each stage length are computed once per process (on
    // first use, under a once-flag) and only read afterwards; a call allocates nothing
    // after the first one at its size.
    static void transform(float* re, float* im, int n);
    // The same transform in double precision, its twiddles computed directly rather than
    // by the recurrence: for sums whose differences matter (the YIN difference
    // function). Thread-safe in the same way.
    static void transform(double* re, double* im, int n);
};

} // namespace aurel
