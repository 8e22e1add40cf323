// Every analysis result on the generated benchmark material, printed exactly (floats as
// hexadecimal, "%a"), one line per result. A change to a numeric kernel that must keep
// the stored measurements as they are is checked by running this before and after the
// change and comparing the two outputs with diff. Long lists (FFT bins, collected pitch
// values) are printed as their count, a hash of their bits and their first values.
//
// The "file..." rows read whole files as the player does: the file estimate of the
// quick and the precise measurement, the absolute readings and the robust measurement of
// a save, on songs of several lengths (one window, three windows, a song too short for
// segments) in every common format, so that a change to how a file is read (which parts
// are decoded, and how often) is seen in any of them.
//
// Run: build/<dir>/bench/analysis_fingerprint > before.txt   (then again, and diff)
//      [--quick] leaves out the 4-minute detector songs and the long file-reading songs.

#include "bench/BenchSupport.h"
#include "core/analysis/EstimationRoom.h"
#include "core/analysis/FFT.h"
#include "core/analysis/PitchCollectors.h"
#include "core/analysis/PitchDetector.h"
#include "core/analysis/TuningOffsetEstimator.h"
#include "core/analysis/TuningService.h"
#include "core/analysis/TuningShift.h"
#include "core/cache/FileStamp.h"
#include "tests/support/TestAudio.h"
#include "tests/support/TestSignals.h"

#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using aurel::test::Pcm;

constexpr double kSeconds = 30;

using aurel::bench::kKinds;
using aurel::bench::kRates;
using aurel::bench::kReferences;
using aurel::bench::Material;
using Kind = aurel::bench::SignalKind;

Pcm makeSignal(const Kind& kind, double a4Hz, int rate, int channels)
{
    return aurel::bench::makeSignal(kind, a4Hz, rate, kSeconds, channels);
}

// FNV-1a over the bit patterns.
template <typename T>
uint64_t bitsHash(const T* v, size_t n)
{
    uint64_t h = 0xcbf29ce484222325ull;
    const auto* p = reinterpret_cast<const unsigned char*>(v);
    for (size_t i = 0; i < n * sizeof(T); ++i) {
        h ^= p[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

void printList(const char* what, const std::string& row, const std::vector<float>& v)
{
    std::printf("%s %s n=%zu hash=%016llx", what, row.c_str(), v.size(),
                static_cast<unsigned long long>(bitsHash(v.data(), v.size())));
    for (size_t i = 0; i < v.size() && i < 4; ++i)
        std::printf(" %a", double(v[i]));
    std::printf("\n");
}

void printEstimate(const std::string& row, const aurel::TuningEstimate& e)
{
    std::printf("estimate %s ok=%d noref=%d amb=%d ref=%a c440=%a off=%a rms=%a spread=%a sup=%a abs=%a conf=%a "
                "ratio=%a peaks=%d frames=%d noise=%a alt=%a",
                row.c_str(), e.ok, e.noReference, e.ambiguous, e.refHz, e.centsFrom440, e.offsetCents, e.rmsCents,
                e.spreadCents, e.support, e.absoluteHz, e.confidence, e.peakRatio, e.peakCount, e.frameCount,
                e.noiseFraction, e.altHz);
    for (const auto& [cents, height] : e.peaks)
        std::printf(" (%a,%a)", cents, height);
    std::printf("\n");
}

void printDecision(const std::string& row, const aurel::TuningDecision& d)
{
    std::printf("decision %s hz=%a ratio=%a conf=%a spread=%a decided=%d at432=%d undet=%d amb=%d alt=%a msg=%s\n",
                row.c_str(), d.measuredHz, d.ratio, d.confidence, d.spreadCents, d.decided, d.alreadyAt432,
                d.undeterminable, d.ambiguous, d.altHz, d.message.c_str());
}

void printPitch(const std::string& row, const aurel::PitchResult& r)
{
    std::printf("pitch %s ok=%d hz=%a conf=%a shift=%a aux=%a\n", row.c_str(), r.ok, double(r.hz),
                double(r.confidence), double(r.shiftHz), double(r.auxHz));
}

void fftRows()
{
    for (const int n : {2, 8, 64, 1024, 8192, 16384, 32768, 65536, 131072}) {
        std::vector<float> re(static_cast<size_t>(n)), im(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            re[size_t(i)] = float(std::sin(0.01 * i) + 0.25 * std::cos(0.37 * i));
            im[size_t(i)] = float(0.5 * std::sin(0.003 * i));
        }
        aurel::FFT::transform(re.data(), im.data(), n);
        std::printf("fft %d re=%016llx im=%016llx bin1=(%a,%a)\n", n,
                    static_cast<unsigned long long>(bitsHash(re.data(), re.size())),
                    static_cast<unsigned long long>(bitsHash(im.data(), im.size())), double(re[1 % n]),
                    double(im[1 % n]));
    }
}

void estimateRows()
{
    for (const Kind& kind : kKinds) {
        for (const int rate : kRates) {
            for (const double ref : kReferences) {
                const Pcm pcm = makeSignal(kind, ref, rate, 2);
                const std::string row = std::string(kind.name) + "/" + std::to_string(int(ref)) + "/"
                    + std::to_string(rate);
                for (const bool yin : {false, true}) {
                    if (yin && rate != 44100)
                        continue;
                    printEstimate(row + (yin ? "/yin" : ""),
                                  aurel::TuningOffsetEstimator::estimatePcm(pcm.samples.data(), int(pcm.frames()),
                                                                            pcm.channels, pcm.rate, &yin));
                }
            }
        }
    }
}

void collectorRows()
{
    for (const Kind& kind : kKinds) {
        for (const double ref : kReferences) {
            const Pcm pcm = makeSignal(kind, ref, aurel::kCollectorRate, 1);
            const std::string row = std::string(kind.name) + "/" + std::to_string(int(ref));
            std::vector<float> yin, fft;
            aurel::yinCollect(pcm.samples.data(), int(pcm.frames()), yin);
            aurel::fftCollect(pcm.samples.data(), int(pcm.frames()), fft);
            printList("yinCollect", row, yin);
            printList("fftCollect", row, fft);
        }
    }
}

std::string writeFile(const QTemporaryDir& dir, const std::string& name, const Pcm& pcm)
{
    const std::string path = dir.path().toStdString() + "/" + name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".wav") == 0)
        return aurel::test::writeWav(path, pcm) ? path : std::string();
    const std::string wav = path + ".src.wav";
    const bool ok = aurel::test::writeWav(wav, pcm) && aurel::test::ffmpegConvert(wav, path);
    std::remove(wav.c_str());
    return ok ? path : std::string();
}

void fileRows(const QTemporaryDir& dir)
{
    // Whole-file detection of the scale and the chords in three formats.
    for (const Kind& kind : kKinds) {
        if (kind.snrDb > 0 || (kind.material != Material::Scale && kind.material != Material::Chords))
            continue;
        for (const char* ext : {"wav", "flac", "mp3"}) {
            for (const double ref : {432.0, 440.0, 445.0}) {
                const std::string name = std::string(kind.name) + "_" + std::to_string(int(ref)) + "." + ext;
                const std::string path = writeFile(dir, name, makeSignal(kind, ref, 44100, 2));
                if (path.empty()) {
                    std::printf("file %s not written\n", name.c_str());
                    continue;
                }
                printDecision("detect/" + name, aurel::TuningService::detect(path, 90));
                auto detector = aurel::PitchDetector::create();
                printPitch("detectWindow/" + name, detector->detectWindow(path, 0, 45));
                printPitch("detectFast/" + name, detector->detectFast(path));
                printPitch("detect30s/" + name, detector->detect(path, 45));
                std::printf("failureSummary %s %s\n", name.c_str(), detector->failureSummary(path).c_str());
            }
        }
    }

    // Read-back and robust measurement of 60 s songs re-tuned to 432 Hz.
    for (const double ref : {440.0, 445.0, 430.0}) {
        const Pcm song = aurel::test::chordSignal(ref, 44100, 60, 2);
        Pcm copy;
        aurel::test::pitchShifted(song, 432 / ref, copy);
        const std::string tag = std::to_string(int(ref));
        const std::string source = writeFile(dir, "song" + tag + ".wav", song);
        const std::string written = writeFile(dir, "song" + tag + "_432.wav", copy);
        if (source.empty() || written.empty()) {
            std::printf("shift files %s not written\n", tag.c_str());
            continue;
        }
        const aurel::ShiftMeasure m = aurel::TuningShift::measure(source, written, 25, 40, 1200 * std::log2(432 / ref));
        std::printf("shift %s ok=%d cents=%a corr=%a windows=%d spread=%a agreeing=%d\n", tag.c_str(), m.ok, m.cents,
                    m.correlation, m.windows, m.spreadCents, m.agreeing);
        printDecision("robust/source/" + tag, aurel::TuningService::detectRobust(source, 90));
        printDecision("robust/copy/" + tag, aurel::TuningService::detectRobust(written, 90));
    }
}

// The segmented detection of 4-minute songs with a noise floor.
void detectorRows(const QTemporaryDir& dir)
{
    for (const double ref : {432.0, 440.0, 445.0}) {
        Pcm pcm = aurel::test::chordSignal(ref, 44100, 240, 2);
        aurel::test::addPinkNoise(pcm, 25);
        const std::string name = "song4min_" + std::to_string(int(ref)) + ".flac";
        const std::string path = writeFile(dir, name, pcm);
        if (path.empty()) {
            std::printf("file %s not written\n", name.c_str());
            continue;
        }
        printPitch("detect/" + name, aurel::PitchDetector::create()->detect(path, 45));
    }
}

// Whole-file readings in every common format: the estimate of the quick (12 s) and the
// precise (90 s) measurement, the two absolute readings and the robust measurement, for
// songs read as one window (25 s, too short for segments; 60 s; 120 s) and as three
// windows (150 s, 200 s), at several references, clean and with a noise floor (whose weak
// estimates take the YIN re-check), in stereo and mono. Each file's MD5 is printed too, so
// that a difference in the encoders' output is not taken for one of the analysis; not
// for Ogg files (Vorbis, Opus), whose stream serial number is random in every run.
void fileReadingRows(const QTemporaryDir& dir, bool quick)
{
    struct Song {
        const char* name;
        double seconds;
        double snrDb; // 0: clean
        int rate;
        int channels;
    };
    const Song songs[] = {
        {"short25", 25, 0, 44100, 2},  {"min1", 60, 0, 44100, 2},     {"min1noisy", 60, 8, 44100, 2},
        {"two120", 120, 0, 48000, 1},   {"long150", 150, 20, 44100, 2}, {"long200", 200, 0, 44100, 2},
    };
    aurel::EstimationRoom room;
    for (const Song& song : songs) {
        if (quick && song.seconds > 60)
            continue;
        for (const double ref : {432.0, 440.0, 445.0}) {
            aurel::test::Pcm pcm = aurel::test::chordSignal(ref, song.rate, song.seconds, song.channels);
            if (song.snrDb > 0)
                aurel::test::addPinkNoise(pcm, song.snrDb, unsigned(ref) * 3 + unsigned(song.seconds));
            for (const char* ext : {"wav", "flac", "mp3", "m4a", "ogg", "opus"}) {
                const std::string name = std::string(song.name) + "_" + std::to_string(int(ref)) + "." + ext;
                const std::string path = writeFile(dir, name, pcm);
                if (path.empty()) {
                    std::printf("file %s not written\n", name.c_str());
                    continue;
                }
                const std::string row = "file/" + name;
                const bool ogg = std::strcmp(ext, "ogg") == 0 || std::strcmp(ext, "opus") == 0;
                if (!ogg)
                    std::printf("fileMd5 %s %s\n", name.c_str(), aurel::fileMd5(path).c_str());
                printEstimate(row + "/12", aurel::TuningOffsetEstimator::estimateFile(path, 12));
                // In one room for every song, as the precise measurement's worker reads them.
                printEstimate(row + "/90", aurel::TuningOffsetEstimator::estimateFile(path, 90, room));
                double yinConfidence = 0;
                const double yinHz = aurel::TuningOffsetEstimator::absoluteYinHz(path, 60, &yinConfidence);
                std::printf("absolute %s mode=%a yin=%a yinConf=%a\n", row.c_str(),
                            aurel::TuningOffsetEstimator::absoluteModeHz(path, 60), yinHz, yinConfidence);
                printDecision(row + "/robust", aurel::TuningService::detectRobust(path, 90));
                std::remove(path.c_str());
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    aurel::loadSwitches();
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    fftRows();
    estimateRows();
    collectorRows();
    fileRows(dir);
    fileReadingRows(dir, quick);
    if (!quick)
        detectorRows(dir);
    return 0;
}
