#include "core/analysis/YinDifference.h"

#include "core/analysis/FFT.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace aurel::detail {
namespace {

// Per-thread scratch of the autocorrelation: the half-size complex signal and the
// twiddles e^(-2 pi i k / N), k < N/2, of the padded size N it was last used with.
// Each thread keeps its own, so concurrent collectors share nothing; it grows to the
// largest size a thread has seen and is reused by every later frame.
struct Scratch {
    int size = 0;
    std::vector<double> twRe, twIm;
    std::vector<double> zRe, zIm;
};

Scratch& scratchFor(int N)
{
    thread_local Scratch s;
    if (s.size != N) {
        const int M = N / 2;
        s.twRe.resize(size_t(M));
        s.twIm.resize(size_t(M));
        for (int k = 0; k < M; ++k) {
            const double angle = -2 * std::numbers::pi * double(k) / double(N);
            s.twRe[size_t(k)] = std::cos(angle);
            s.twIm[size_t(k)] = std::sin(angle);
        }
        s.zRe.resize(size_t(M));
        s.zIm.resize(size_t(M));
        s.size = N;
    }
    return s;
}

// r[tau] = sum over k = 0 ... n-1-tau of x[k] x[k + tau], for tau = 0 ... lags.
// x is zero-padded to a power of two N >= n + lags, so the circular autocorrelation
// holds no wrapped-around terms at those lags; r = IDFT(|DFT(x)|^2). Both real
// transforms of N points run as complex transforms of N/2 points (even samples in the
// real part, odd ones in the imaginary part).
void autocorrelation(const float* x, int n, int lags, double* r)
{
    int N = 4;
    while (N < n + lags)
        N <<= 1;
    const int M = N / 2;
    Scratch& s = scratchFor(N);
    double* zr = s.zRe.data();
    double* zi = s.zIm.data();

    std::fill(zr, zr + M, 0.0);
    std::fill(zi, zi + M, 0.0);
    for (int k = 0; k + 1 < n; k += 2) {
        zr[k / 2] = x[k];
        zi[k / 2] = x[k + 1];
    }
    if (n % 2)
        zr[n / 2] = x[n - 1];
    FFT::transform(zr, zi, M);

    // Power spectrum P[k] = |X[k]|^2 of the real N-point transform for k = 0 ... M, from
    // Z = A + iB (A, B the spectra of the even and odd samples):
    // A[k] = (Z[k] + conj Z[M-k]) / 2, B[k] = (Z[k] - conj Z[M-k]) / 2i,
    // X[k] = A[k] + W^k B[k] with W = e^(-2 pi i / N). P is even: P[N-k] = P[k].
    // Pairs k and M-k are done together, since both read Z[k] and Z[M-k]; P lands in zr
    // (k < M), with P[M] kept aside.
    const double* twRe = s.twRe.data();
    const double* twIm = s.twIm.data();
    const double pM = (zr[0] - zi[0]) * (zr[0] - zi[0]);
    zr[0] = (zr[0] + zi[0]) * (zr[0] + zi[0]);
    for (int k = 1; k <= M / 2; ++k) {
        const int m = M - k;
        const double pr = zr[k], pi = zi[k], qr = zr[m], qi = zi[m];
        // For k: A = ((pr + qr) / 2, (pi - qi) / 2), B = ((pi + qi) / 2, (qr - pr) / 2).
        const double aRe = 0.5 * (pr + qr), aIm = 0.5 * (pi - qi);
        const double bRe = 0.5 * (pi + qi), bIm = 0.5 * (qr - pr);
        const double xkRe = aRe + twRe[k] * bRe - twIm[k] * bIm;
        const double xkIm = aIm + twRe[k] * bIm + twIm[k] * bRe;
        // For m = M - k the roles swap: A' = conj A, B' = conj B, W^m = -conj W^k.
        const double xmRe = aRe - (twRe[k] * bRe - twIm[k] * bIm);
        const double xmIm = -aIm + (twRe[k] * bIm + twIm[k] * bRe);
        zr[k] = xkRe * xkRe + xkIm * xkIm;
        zr[m] = xmRe * xmRe + xmIm * xmIm;
    }

    // Inverse: r is real with the even spectrum P, so y[j] = r[2j] + i r[2j+1] has the
    // M-point spectrum Y[k] = E[k] + i O[k], E[k] = (P[k] + P[k+M]) / 2,
    // O[k] = (P[k] - P[k+M]) W^-k / 2, where P[k+M] = P[M-k]. y = conj(DFT(conj Y)) / M.
    for (int k = 0; k <= M / 2; ++k) {
        const int m = M - k; // m == M for k == 0
        const double pk = zr[k];
        const double pm = k == 0 ? pM : zr[m];
        // For k: E = (pk + pm) / 2, D = (pk - pm) / 2, O = D (c, -s) with W^k = (c, s).
        const double e = 0.5 * (pk + pm), d = 0.5 * (pk - pm);
        const double c = twRe[k], sn = twIm[k];
        // Y = (E + D s, D c); conj Y is stored.
        const double ykRe = e + d * sn, ykIm = d * c;
        if (k == 0) {
            zr[0] = ykRe;
            zi[0] = -ykIm;
            continue;
        }
        // For m: E is the same, D' = -D, W^m = (-c, s) so O' = -D (-c, -s) = D (c, s).
        const double ymRe = e - d * sn, ymIm = d * c;
        zr[k] = ykRe;
        zi[k] = -ykIm;
        if (m != k) {
            zr[m] = ymRe;
            zi[m] = -ymIm;
        }
    }
    FFT::transform(zr, zi, M);
    const double scale = 1.0 / M;
    for (int tau = 0; tau <= lags; ++tau)
        r[tau] = (tau % 2 ? -zi[tau / 2] : zr[tau / 2]) * scale;
}

} // namespace

double YinDifference::compute(const float* x, int n, int maxLag, double* work, int& minLag)
{
    // d(tau) = sum over k < n - tau of (x[k] - x[k + tau])^2
    //        = head(tau) + tail(tau) - 2 r(tau),
    // head the energy of x[0 .. n-1-tau], tail that of x[tau .. n-1], r the
    // autocorrelation. The autocorrelation comes from an FFT (double precision) and the
    // energies from running sums, instead of 2048 x 275 multiply-adds per frame.
    thread_local std::vector<double> r;
    r.resize(size_t(maxLag) + 1);
    autocorrelation(x, n, maxLag, r.data());

    double head = 0;
    for (int k = 0; k < n; ++k)
        head += double(x[k]) * double(x[k]);
    double tail = head;

    double running = 0;
    double globalMin = std::numeric_limits<double>::infinity();
    int globalLag = 1;
    for (int tau = 1; tau <= maxLag; ++tau) {
        head -= double(x[n - tau]) * double(x[n - tau]);
        tail -= double(x[tau - 1]) * double(x[tau - 1]);
        // A sum of squares: rounding of the three large terms may leave it a little below 0.
        const double d = std::max(0.0, head + tail - 2 * r[size_t(tau)]);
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
