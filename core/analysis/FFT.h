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

    // Bins lo ... hi of the transform of n real points x[i] * window[i], the values
    // transform() gives for them (re = the product, im = 0): re[k - lo], im[k - lo]. Only
    // what those bins depend on is computed: the products are taken in bit-reversed
    // order, the imaginary half of the first stage is known to be zero, and the stages
    // longer than 2 * (hi + 1) points compute only the bins lo ... hi of their blocks. Each
    // value sees exactly the operations transform() applies to it, so the bins are the
    // same numbers (a zero may differ in sign). n a power of two of at least 16, 0 <= lo
    // <= hi < n/2 (not checked); `work` holds 2n floats. Thread-safe as transform().
    static void transformRealBand(const float* x, const float* window, int n, int lo, int hi, float* re, float* im,
                                  float* work);
};

namespace detail {

// FFT::transformRealBand as built for every x86-64 processor, also where the wide build
// would be taken: for the check that both builds give the same bins.
void transformRealBandBaseline(const float* x, const float* window, int n, int lo, int hi, float* re, float* im,
                               float* work);

} // namespace detail
} // namespace aurel
