#pragma once

// The read-back check of a written copy: the pitch shift, in cents, that the file really
// carries relative to its source, from the cross-correlation of the two files' long-term
// spectra on a logarithmic frequency grid.

#include <string>
#include <vector>

namespace aurel {

// The measured shift of a written file against its source. All fields are 0 / false
// when nothing was measured.
struct ShiftMeasure {
    // A shift was measured.
    bool ok = false;
    // Shift of the written file against the source; positive when the written file is higher.
    double cents = 0;
    // Spectral match (normalised correlation) of the accepted result.
    double correlation = 0;
    // Number of windows whose result was used.
    int windows = 0;
    // Largest distance of a used window's shift from the reported shift, in cents.
    double spreadCents = 0;
    // Number of agreeing windows (the same value as windows).
    int agreeing = 0;
};

class TuningShift {
public:
    // Measures the shift of `writtenPath` against `sourcePath` over `lengthSeconds` from
    // `startSeconds` (a file too short for that start is read from 0 s). When that window
    // does not confirm `expectedCents` (within 5 cents, correlation at least 0.35), up to
    // three windows across the song are measured and the ones agreeing with the best
    // decide.
    //
    // Reentrant: each call uses its own decoders and buffers. Runs on the caller's thread
    // (the save thread or a batch worker); decodes up to lengthSeconds of both files per
    // window.
    static ShiftMeasure measure(const std::string& sourcePath, const std::string& writtenPath,
                                double startSeconds, double lengthSeconds, double expectedCents);
};

namespace detail {

// The result of one measurement window.
struct WindowShift {
    bool ok = false;
    double cents = 0;
    double correlation = 0;
};

// Long-term power spectrum of `lengthSeconds` of the file from `startSeconds` (from 0 s
// when the file ends within 5 s of that start), channels averaged: Hann-windowed frames of
// 131072 samples with half overlap. Outputs the frequencies of the bins from 64 to 2600 Hz
// and log10 of their mean power. False when the file cannot be read, the range is under
// 1 s, it holds less than one frame, or 50 bins or fewer result.
bool welchSp(const std::string& pathUtf8, double startSeconds, double lengthSeconds,
             std::vector<double>& frequencies, std::vector<double>& logPower);

// Resamples a spectrum onto 2787 points 2 cents apart from 80 Hz, removes the mean over
// the 151 points around each one (the spectral envelope) and normalises the rest to mean
// 0 and RMS 1. Empty when the input is empty or mismatched, or when nothing remains to
// correlate (a flat spectrum, such as that of digital silence).
std::vector<double> toLogGrid(const std::vector<double>& frequencies, const std::vector<double>& values);

// The lag of grid `written` against grid `source` (up to 80 steps either way) with the
// best correlation, refined between steps; its correlation is halved when a rival lag at
// least 20 cents away comes within 0.03 of it (the match cannot tell the two apart).
WindowShift shiftBetweenGrids(const std::vector<double>& source, const std::vector<double>& written);

// One window: the grids of both files over the same range and the shift between them.
WindowShift measureAt(const std::string& sourcePath, const std::string& writtenPath, double startSeconds,
                      double lengthSeconds);

} // namespace detail
} // namespace aurel
