#include "core/analysis/FFT.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <numbers>
#include <type_traits>
#include <utility>
#include <vector>

namespace aurel {
namespace {

// The twiddles of one stage of length b: w_j = e^(-2 pi i j / b) for j = 0 ... b/2 - 1.
// Every block of the stage, and every transform with a stage of that length, uses the
// same table, so it is computed once per process and then only read.
template <typename T>
struct StageTwiddles {
    std::once_flag built;
    std::vector<T> re, im;
};

constexpr int kMaxStageLog2 = 30;

template <typename T>
const StageTwiddles<T>& stageTwiddles(int log2b)
{
    // Built under each stage's once-flag, read-only afterwards: concurrent transforms
    // share them without a lock. Never destroyed: a measurement thread left running at
    // quit may still transform while the process exits and runs the destructors of statics.
    static auto* const stages = new std::array<StageTwiddles<T>, kMaxStageLog2 + 1>;
    StageTwiddles<T>& s = (*stages)[size_t(log2b)];
    std::call_once(s.built, [&s, log2b] {
        const int b = 1 << log2b;
        const int half = b / 2;
        s.re.resize(size_t(half));
        s.im.resize(size_t(half));
        if constexpr (std::is_same_v<T, float>) {
            // The single-precision recurrence w <- w * w_b from 1, with the step computed
            // in single precision: its drift is part of every stored measurement.
            const float theta = -2.0f * std::numbers::pi_v<float> / float(b);
            const float stepRe = std::cos(theta);
            const float stepIm = std::sin(theta);
            float wRe = 1.0f, wIm = 0.0f;
            for (int j = 0; j < half; ++j) {
                s.re[size_t(j)] = wRe;
                s.im[size_t(j)] = wIm;
                const float nextRe = wRe * stepRe - wIm * stepIm;
                const float nextIm = wRe * stepIm + wIm * stepRe;
                wRe = nextRe;
                wIm = nextIm;
            }
        } else {
            for (int j = 0; j < half; ++j) {
                const double angle = -2 * std::numbers::pi * double(j) / double(b);
                s.re[size_t(j)] = std::cos(angle);
                s.im[size_t(j)] = std::sin(angle);
            }
        }
    });
    return s;
}

// One block of a stage: x[j] and x[j + half] for j < half with twiddle w_j,
// t = w_j x[j + half]; x[j + half] = x[j] - t; x[j] = x[j] + t. The halves never overlap
// and the twiddles are a table of their own, which lets the compiler vectorise the loop;
// each element still sees exactly the same operations.
template <typename T>
[[gnu::always_inline]] inline void butterflies(T* __restrict r0, T* __restrict i0, T* __restrict r1, T* __restrict i1,
                        const T* __restrict twRe, const T* __restrict twIm, int half)
{
    for (int j = 0; j < half; ++j) {
        const T tRe = twRe[j] * r1[j] - twIm[j] * i1[j];
        const T tIm = twRe[j] * i1[j] + twIm[j] * r1[j];
        r1[j] = r0[j] - tRe;
        i1[j] = i0[j] - tIm;
        r0[j] += tRe;
        i0[j] += tIm;
    }
}

// Two stages at once, lengths b and 2b, on one block of 2b points held as four quarters
// x0 ... x3 of q = b/2 points: stage b pairs (x0, x1) and (x2, x3) with w_b[j], stage 2b
// then pairs (x0, x2) with w_2b[j] and (x1, x3) with w_2b[j + q]. Every element sees the
// operations of the two stages run one after the other, in the same order, but the
// block is read and written once instead of twice.
template <typename T>
[[gnu::always_inline]] inline void butterflyPairs(T* __restrict r0, T* __restrict i0, T* __restrict r1, T* __restrict i1,
                           T* __restrict r2, T* __restrict i2, T* __restrict r3, T* __restrict i3,
                           const T* __restrict aRe, const T* __restrict aIm, const T* __restrict bRe,
                           const T* __restrict bIm, const T* __restrict cRe, const T* __restrict cIm, int q)
{
    for (int j = 0; j < q; ++j) {
        const T t1Re = aRe[j] * r1[j] - aIm[j] * i1[j];
        const T t1Im = aRe[j] * i1[j] + aIm[j] * r1[j];
        const T x1Re = r0[j] - t1Re, x1Im = i0[j] - t1Im;
        const T x0Re = r0[j] + t1Re, x0Im = i0[j] + t1Im;
        const T t3Re = aRe[j] * r3[j] - aIm[j] * i3[j];
        const T t3Im = aRe[j] * i3[j] + aIm[j] * r3[j];
        const T x3Re = r2[j] - t3Re, x3Im = i2[j] - t3Im;
        const T x2Re = r2[j] + t3Re, x2Im = i2[j] + t3Im;
        const T t2Re = bRe[j] * x2Re - bIm[j] * x2Im;
        const T t2Im = bRe[j] * x2Im + bIm[j] * x2Re;
        r2[j] = x0Re - t2Re;
        i2[j] = x0Im - t2Im;
        r0[j] = x0Re + t2Re;
        i0[j] = x0Im + t2Im;
        const T u3Re = cRe[j] * x3Re - cIm[j] * x3Im;
        const T u3Im = cRe[j] * x3Im + cIm[j] * x3Re;
        r3[j] = x1Re - u3Re;
        i3[j] = x1Im - u3Im;
        r1[j] = x1Re + u3Re;
        i1[j] = x1Im + u3Im;
    }
}

// The first stages (blocks of 2, 4 and 8 points) as one loop over all blocks with the
// block's few twiddles held in registers: the same operations as butterflies(), without
// its per-block overhead, which dominates when a block holds only a few points.
template <int Half, typename T>
[[gnu::always_inline]] inline void shortStage(T* __restrict re, T* __restrict im, int n, const T* twRe, const T* twIm)
{
    T wRe[Half], wIm[Half];
    for (int j = 0; j < Half; ++j) {
        wRe[j] = twRe[j];
        wIm[j] = twIm[j];
    }
    for (int block = 0; block < n; block += 2 * Half) {
        T* r0 = re + block;
        T* i0 = im + block;
        for (int j = 0; j < Half; ++j) {
            const T tRe = wRe[j] * r0[j + Half] - wIm[j] * i0[j + Half];
            const T tIm = wRe[j] * i0[j + Half] + wIm[j] * r0[j + Half];
            r0[j + Half] = r0[j] - tRe;
            i0[j + Half] = i0[j] - tIm;
            r0[j] += tRe;
            i0[j] += tIm;
        }
    }
}

// The stages of lengths b and 2b over every block of the n points, two at a time
// (butterflyPairs).
template <typename T>
[[gnu::always_inline]] inline void stagePair(T* re, T* im, int n, int b, int log2b)
{
    const int q = b / 2;
    const StageTwiddles<T>& first = stageTwiddles<T>(log2b);
    const StageTwiddles<T>& second = stageTwiddles<T>(log2b + 1);
    for (int block = 0; block < n; block += 2 * b) {
        T* r = re + block;
        T* i = im + block;
        butterflyPairs(r, i, r + q, i + q, r + 2 * q, i + 2 * q, r + 3 * q, i + 3 * q, first.re.data(),
                       first.im.data(), second.re.data(), second.im.data(), second.re.data() + q,
                       second.im.data() + q, q);
    }
}

// The stage of length b over every block of the n points.
template <typename T>
[[gnu::always_inline]] inline void stage(T* re, T* im, int n, int b, int log2b)
{
    const int half = b / 2;
    const StageTwiddles<T>& tw = stageTwiddles<T>(log2b);
    for (int block = 0; block < n; block += b)
        butterflies(re + block, im + block, re + block + half, im + block + half, tw.re.data(), tw.im.data(), half);
}

template <typename T>
void radix2(T* re, T* im, int n)
{
    if (n < 2 || !re || !im)
        return;

    // Bit-reversed reordering of both arrays.
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j |= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }

    // Blocks of 2, 4 and 8 points first, then the longer stages two at a time, and a
    // last single stage when their number is odd.
    int log2b = 1;
    int b = 2;
    for (; b <= n && b <= 8; b <<= 1, ++log2b) {
        const StageTwiddles<T>& tw = stageTwiddles<T>(log2b);
        switch (b) {
        case 2: shortStage<1>(re, im, n, tw.re.data(), tw.im.data()); break;
        case 4: shortStage<2>(re, im, n, tw.re.data(), tw.im.data()); break;
        default: shortStage<4>(re, im, n, tw.re.data(), tw.im.data()); break;
        }
    }
    for (; 2 * b <= n; b <<= 2, log2b += 2)
        stagePair(re, im, n, b, log2b);
    if (b <= n)
        stage(re, im, n, b, log2b);
}

// The bit-reversal permutation of 2^log2n points: rev[i] is the point that the in-place
// reordering of radix2() moves to position i. Built once per size, read-only afterwards.
const std::vector<int>& bitReversal(int log2n)
{
    struct Table {
        std::once_flag built;
        std::vector<int> rev;
    };
    // Never destroyed, as the twiddles.
    static auto* const tables = new std::array<Table, kMaxStageLog2 + 1>;
    Table& t = (*tables)[size_t(log2n)];
    std::call_once(t.built, [&t, log2n] {
        const int n = 1 << log2n;
        t.rev.resize(size_t(n));
        for (int i = 0; i < n; ++i)
            t.rev[size_t(i)] = i;
        for (int i = 1, j = 0; i < n; ++i) {
            int bit = n >> 1;
            for (; j & bit; bit >>= 1)
                j ^= bit;
            j |= bit;
            if (i < j)
                std::swap(t.rev[size_t(i)], t.rev[size_t(j)]);
        }
    });
    return t.rev;
}

// out[i] = in[rev[i]] for the 2^log2n points of the bit-reversal permutation `rev`. From
// 256 points on, in tiles of 16 x 16 points: the index's top and bottom four bits trade
// places reversed while its middle bits are reversed in place, so every tile is read as
// 16 runs of 16 neighbouring points and written as 16 such runs, and every cache line
// read or written is used whole; picking each point out of order waits on memory for
// most of them once the frame outgrows the first-level cache.
[[gnu::always_inline]] inline void bitReversedCopy(const float* __restrict in, float* __restrict out, int log2n,
                                                   const int* rev)
{
    constexpr int kTileLog2 = 4;
    constexpr int kTile = 1 << kTileLog2;
    const int n = 1 << log2n;
    if (log2n < 2 * kTileLog2) {
        for (int i = 0; i < n; ++i)
            out[i] = in[rev[i]];
        return;
    }
    // The four bits reversed.
    static constexpr int kReversed[kTile] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    const int topShift = log2n - kTileLog2;
    const int middles = 1 << (log2n - 2 * kTileLog2);
    float tile[kTile][kTile];
    for (int b = 0; b < middles; ++b) {
        // The middle bits reversed: the reversal of b's place alone.
        const size_t reversedMiddle = size_t(rev[b << kTileLog2]);
        for (int top = 0; top < kTile; ++top) {
            const float* run = in + (size_t(top) << topShift) + reversedMiddle;
            for (int low = 0; low < kTile; ++low)
                tile[top][low] = run[low];
        }
        for (int top = 0; top < kTile; ++top) {
            float* run = out + (size_t(top) << topShift) + (size_t(b) << kTileLog2);
            for (int low = 0; low < kTile; ++low)
                run[low] = tile[kReversed[low]][kReversed[top]];
        }
    }
}

// The first half of a butterfly only, x[j] = x[j] + w_j x[j + half], for the blocks of a
// stage of which only the low bins are wanted; the same operations as butterflies().
[[gnu::always_inline]] inline void plusHalves(float* __restrict r0, float* __restrict i0, const float* __restrict r1,
                                              const float* __restrict i1, const float* __restrict twRe,
                                              const float* __restrict twIm, int count)
{
    for (int j = 0; j < count; ++j) {
        const float tRe = twRe[j] * r1[j] - twIm[j] * i1[j];
        const float tIm = twRe[j] * i1[j] + twIm[j] * r1[j];
        r0[j] += tRe;
        i0[j] += tIm;
    }
}

[[gnu::always_inline]] inline void realBand(const float* x, const float* window, int n, int lo, int hi, float* outRe,
                                            float* outIm, float* work)
{
    int log2n = 0;
    while ((1 << log2n) < n)
        ++log2n;
    float* __restrict re = work;
    float* __restrict im = work + n;
    const int* rev = bitReversal(log2n).data();
    // The windowed points, in their own order in the room of the imaginary parts; then
    // in the order radix2() reorders them to, and its first stage: with w = 1 + 0i and
    // im = 0, t = (r1, 0) exactly, so the imaginary parts stay zero. Windowing first
    // leaves one array to reorder instead of two.
    for (int i = 0; i < n; ++i)
        im[i] = window[i] * x[i];
    bitReversedCopy(im, re, log2n, rev);
    for (int i = 0; i < n; i += 2) {
        const float r0 = re[i];
        const float r1 = re[i + 1];
        re[i] = r0 + r1;
        re[i + 1] = r0 - r1;
    }
    std::fill(im, im + n, 0.0f);

    // A stage of b points is needed whole while the wanted bins reach into the upper half
    // of its blocks; above that only bins lo ... hi of every block feed the result.
    auto whole = [hi](int b) { return hi >= b / 2; };
    int log2b = 2;
    int b = 4;
    for (; b <= n && b <= 8 && whole(b); b <<= 1, ++log2b) {
        const StageTwiddles<float>& tw = stageTwiddles<float>(log2b);
        if (b == 4)
            shortStage<2>(re, im, n, tw.re.data(), tw.im.data());
        else
            shortStage<4>(re, im, n, tw.re.data(), tw.im.data());
    }
    if (b > 8) {
        for (; 2 * b <= n && whole(2 * b); b <<= 2, log2b += 2)
            stagePair(re, im, n, b, log2b);
        if (b <= n && whole(b)) {
            stage(re, im, n, b, log2b);
            b <<= 1;
            ++log2b;
        }
    }
    const int count = hi - lo + 1;
    for (; b <= n; b <<= 1, ++log2b) {
        const int half = b / 2;
        const StageTwiddles<float>& tw = stageTwiddles<float>(log2b);
        for (int block = 0; block < n; block += b)
            plusHalves(re + block + lo, im + block + lo, re + block + half + lo, im + block + half + lo,
                       tw.re.data() + lo, tw.im.data() + lo, count);
    }
    std::copy(re + lo, re + hi + 1, outRe);
    std::copy(im + lo, im + hi + 1, outIm);
}

void realBandPlain(const float* x, const float* window, int n, int lo, int hi, float* re, float* im, float* work)
{
    realBand(x, window, n, lo, hi, re, im, work);
}

#if defined(__GNUC__) && defined(__x86_64__)
// The same code for processors with AVX2: the compiler vectorises the same per-element
// operations eight wide instead of four. The target has no fused multiply-add, so every
// product and sum is still rounded on its own, exactly as in the plain build.
[[gnu::target("avx2")]] void realBandAvx2(const float* x, const float* window, int n, int lo, int hi, float* re,
                                          float* im, float* work)
{
    realBand(x, window, n, lo, hi, re, im, work);
}
#endif

} // namespace

void FFT::transformRealBand(const float* x, const float* window, int n, int lo, int hi, float* re, float* im,
                            float* work)
{
#if defined(__GNUC__) && defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        realBandAvx2(x, window, n, lo, hi, re, im, work);
        return;
    }
#endif
    realBandPlain(x, window, n, lo, hi, re, im, work);
}

namespace detail {

void transformRealBandBaseline(const float* x, const float* window, int n, int lo, int hi, float* re, float* im,
                               float* work)
{
    realBandPlain(x, window, n, lo, hi, re, im, work);
}

} // namespace detail

void FFT::transform(float* re, float* im, int n)
{
    radix2(re, im, n);
}

void FFT::transform(double* re, double* im, int n)
{
    radix2(re, im, n);
}

} // namespace aurel
