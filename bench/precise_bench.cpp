// The precise measurement of a whole song beside a peer estimator's cost. The song is a
// generated 4-minute stereo 44.1 kHz song (chords with bass at A4 = 440 Hz) written as
// FLAC, MP3 and WAV. Each row measures it the way the player's precise measurement does
// (the worker's TuningService::estimate(path, 90, room) and decide(), the room kept from
// the song before, as in a queue of songs) and the way a librosa-style estimator does
// (librosa.estimate_tuning on librosa.load of the file: the whole song decoded, mixed to
// mono and resampled to 22050 Hz with the SoX resampler at its high quality, a centred
// STFT of 2048 points every 512 with a periodic Hann window, piptrack's peaks from 150
// to 4000 Hz above a tenth of each frame's largest magnitude, those at or above the
// median magnitude folded into one semitone and the fullest of 100 bins taken), one after
// the other, several times. It prints the median CPU seconds of each and the median of
// the paired ratios, beside the goal: the precise measurement at most 0.2 x the peer's
// CPU. The cost of a first song, in a fresh room, is printed beside it.
//
// Run: build/<dir>/bench/precise_bench [pairs] (5 by default)

#include "bench/BenchSupport.h"
#include "core/analysis/EstimationRoom.h"
#include "core/analysis/FFT.h"
#include "core/analysis/TuningService.h"
#include "core/audio/Decoder.h"
#include "tests/support/TestAudio.h"
#include "tests/support/TestSignals.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double kGoal = 0.2;
constexpr int kPeerRate = 22050;
constexpr int kFft = 2048;
constexpr int kHop = 512;
constexpr double kFmin = 150;
constexpr double kFmax = 4000;
constexpr double kThreshold = 0.1;
constexpr double kResolution = 0.01;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// librosa.load(path): the whole file, mono, at 22050 Hz.
std::vector<float> loadMono22050(const std::string& path)
{
    auto decoder = aurel::Decoder::create();
    if (!decoder->open(path))
        return {};
    const int rate = decoder->sampleRate();
    std::vector<float> mono;
    decoder->decodeRange(0, 0, [&](const float* frames, int count, int channels) {
        for (int i = 0; i < count; ++i) {
            float sum = 0;
            for (int c = 0; c < channels; ++c)
                sum += frames[size_t(i) * size_t(channels) + size_t(c)];
            mono.push_back(sum / float(channels));
        }
    });
    AVChannelLayout layout = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* swr = nullptr;
    if (swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_FLT, kPeerRate, &layout, AV_SAMPLE_FMT_FLT, rate, 0, nullptr)
        < 0)
        return {};
    // The SoX resampler at high quality (20 bits), as librosa's default "soxr_hq".
    av_opt_set(swr, "resampler", "soxr", 0);
    av_opt_set_int(swr, "precision", 20, 0);
    if (swr_init(swr) < 0) {
        swr_free(&swr);
        return {};
    }
    std::vector<float> out(size_t(double(mono.size()) * kPeerRate / rate) + 4096);
    const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(mono.data())};
    uint8_t* o[1] = {reinterpret_cast<uint8_t*>(out.data())};
    int got = swr_convert(swr, o, int(out.size()), in, int(mono.size()));
    int total = std::max(got, 0);
    uint8_t* rest[1] = {reinterpret_cast<uint8_t*>(out.data() + total)};
    got = swr_convert(swr, rest, int(out.size()) - total, nullptr, 0);
    total += std::max(got, 0);
    swr_free(&swr);
    out.resize(size_t(total));
    return out;
}

// librosa.estimate_tuning(y=y, sr=22050): the reference pitch of A4 it implies.
double peerEstimate(const std::string& path)
{
    const std::vector<float> y = loadMono22050(path);
    if (y.size() < size_t(kFft))
        return 0;
    const long long frames = 1 + (long long)y.size() / kHop;
    std::vector<float> window(kFft);
    for (int i = 0; i < kFft; ++i)
        window[size_t(i)] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / kFft));
    const int bins = kFft / 2 + 1;
    const int lo = std::max(1, int(std::ceil(kFmin * kFft / kPeerRate)));
    const int hi = std::min(bins - 2, int(std::floor(kFmax * kFft / kPeerRate)));
    std::vector<float> re(kFft), im(kFft), mag(static_cast<size_t>(bins));
    std::vector<float> pitches, mags;
    for (long long f = 0; f < frames; ++f) {
        const long long start = f * kHop - kFft / 2; // centred, zero padding
        for (int i = 0; i < kFft; ++i) {
            const long long at = start + i;
            re[size_t(i)] = at >= 0 && at < (long long)y.size() ? window[size_t(i)] * y[size_t(at)] : 0.0f;
            im[size_t(i)] = 0;
        }
        aurel::FFT::transform(re.data(), im.data(), kFft);
        float largest = 0;
        for (int k = 0; k < bins; ++k) {
            mag[size_t(k)] = std::sqrt(re[size_t(k)] * re[size_t(k)] + im[size_t(k)] * im[size_t(k)]);
            largest = std::max(largest, mag[size_t(k)]);
        }
        const float ref = float(kThreshold) * largest;
        for (int k = lo; k <= hi; ++k) {
            const float s = mag[size_t(k)];
            if (!(s > ref && s > mag[size_t(k - 1)] && s >= mag[size_t(k + 1)]))
                continue;
            const float avg = 0.5f * (mag[size_t(k + 1)] - mag[size_t(k - 1)]);
            float curve = 2 * s - mag[size_t(k + 1)] - mag[size_t(k - 1)];
            if (std::abs(curve) < 1e-30f)
                curve = 1;
            const float shift = avg / curve;
            pitches.push_back((float(k) + shift) * kPeerRate / kFft);
            mags.push_back(s + 0.5f * avg * shift);
        }
    }
    if (pitches.empty())
        return 0;
    std::vector<float> sorted = mags;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    const float threshold = sorted[sorted.size() / 2];
    const int histBins = int(std::ceil(1 / kResolution));
    std::vector<int> counts(static_cast<size_t>(histBins));
    for (size_t i = 0; i < pitches.size(); ++i) {
        if (mags[i] < threshold || !(pitches[i] > 0))
            continue;
        double residual = std::fmod(12 * std::log2(pitches[i] / (440.0 / 16)), 1.0);
        if (residual >= 0.5)
            residual -= 1;
        const int b = std::clamp(int(std::floor((residual + 0.5) * histBins)), 0, histBins - 1);
        ++counts[size_t(b)];
    }
    const int best = int(std::max_element(counts.begin(), counts.end()) - counts.begin());
    const double tuning = -0.5 + double(best) / histBins;
    return 440 * std::exp2(tuning / 12);
}

} // namespace

int main(int argc, char** argv)
{
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    aurel::loadSwitches();
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const aurel::test::Pcm song = aurel::test::chordSignal(440, 44100, 240, 2);
    std::printf("precise measurement of a 4-minute song beside a librosa-style estimator, CPU seconds, median of %d "
                "paired runs (goal: precise <= %.1f x the peer)\n",
                pairs, kGoal);
    for (const char* ext : {"flac", "mp3", "wav"}) {
        const std::string path = dir.path().toStdString() + "/song." + ext;
        if (!aurel::test::writeAudioFile(path, song)) {
            std::printf("%-5s the song could not be written\n", ext);
            continue;
        }
        std::vector<double> ours, fresh, peer, ratios;
        double oursHz = 0, peerHz = 0;
        aurel::EstimationRoom room;
        (void)aurel::TuningService::estimate(path, 90, room); // the song before
        for (int i = 0; i < pairs; ++i) {
            double t0 = aurel::bench::threadCpuSeconds();
            oursHz = aurel::TuningService::decide(aurel::TuningService::estimate(path, 90, room)).measuredHz;
            const double a = aurel::bench::threadCpuSeconds() - t0;
            t0 = aurel::bench::threadCpuSeconds();
            (void)aurel::TuningService::detect(path, 90);
            fresh.push_back(aurel::bench::threadCpuSeconds() - t0);
            t0 = aurel::bench::threadCpuSeconds();
            peerHz = peerEstimate(path);
            const double b = aurel::bench::threadCpuSeconds() - t0;
            ours.push_back(a);
            peer.push_back(b);
            ratios.push_back(b > 0 ? a / b : 0);
        }
        const double ratio = median(ratios);
        std::printf("%-5s precise %.3f s (%.2f Hz)   peer %.3f s (%.2f Hz)   ratio %.2f x (goal <= %.1f x)%s"
                    "   first song %.3f s\n",
                    ext, median(ours), oursHz, median(peer), peerHz, ratio, kGoal, ratio <= kGoal ? "" : "  MISS",
                    median(fresh));
    }
    return 0;
}
