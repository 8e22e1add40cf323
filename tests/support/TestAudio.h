#pragma once

// Signal generators and file fixtures for the tests: tones at a known pitch, written
// as WAV by the test and converted into other formats by the ffmpeg tool.

#include <string>
#include <vector>

namespace aurel::test {

struct Pcm {
    std::vector<float> samples; // interleaved
    int rate = 0;
    int channels = 0;
    long long frames() const { return channels ? (long long)samples.size() / channels : 0; }
    double seconds() const { return rate ? double(frames()) / rate : 0; }
};

// A sine of `hz` on every channel, `seconds` long.
Pcm tone(double hz, double seconds, int rate, int channels, double amplitude = 0.5);
// Consecutive tones: segment i plays hzs[i] for secondsEach.
Pcm toneSteps(const std::vector<double>& hzs, double secondsEach, int rate, int channels,
              double amplitude = 0.5);

// Writes 16-bit PCM WAV. Returns false on failure.
bool writeWav(const std::string& path, const Pcm& pcm);

// Runs a program with arguments (no shell); true when it exits with 0.
bool runTool(const std::string& program, const std::vector<std::string>& args,
             std::string* output = nullptr, int timeoutMs = 120000);

// Converts `from` into `to` with the ffmpeg tool; extra arguments go before the output.
bool ffmpegConvert(const std::string& from, const std::string& to,
                   const std::vector<std::string>& extra = {});

// Writes `pcm` in the format given by the extension of `path` (WAV directly, anything
// else through ffmpeg).
bool writeAudioFile(const std::string& path, const Pcm& pcm);

// Writes a tone file in the format given by the extension of `path` (WAV directly,
// anything else through ffmpeg).
bool writeToneFile(const std::string& path, double hz, double seconds, int rate, int channels);

// A real MP3 of a 440 Hz tone, `seconds` long, whose middle half is overwritten with
// pseudo-random bytes (the same ones every time): FFmpeg's MP3 decoder complains about
// nearly every frame of that part, as it does for a file damaged in a download.
bool writeDamagedMp3(const std::string& path, double seconds);

// A FLAC file (`path` ends in ".flac") of a 440 Hz tone whose header promises
// `statedSeconds`, cut off after about `heardSeconds`: the decoder plays that much and
// then finds the file ending long before the length it states, as a file whose copy
// broke off does. Unlike a cut WAV (whose length FFmpeg takes from the file's size), the
// engine reports it as a failure in the middle of the song, not as its end.
bool writeSongThatBreaksOff(const std::string& path, double heardSeconds, double statedSeconds);

// Decodes a whole file with the project's decoder.
bool decodeAll(const std::string& path, Pcm& out);

// `in` shifted in pitch by `ratio` with the player's own pitch engine, fed and drained
// in blocks as a save does; false when the engine does not take the format.
bool pitchShifted(const Pcm& in, double ratio, Pcm& out);

// One channel of interleaved audio.
std::vector<float> channel(const Pcm& pcm, int index);

// The frequency of a steady tone from its rising zero crossings over the part that
// sounds (above 0.05); 0 when there are too few. Ignores `skipSeconds` at both ends of
// that part (start-up and fade).
double toneFrequency(const std::vector<float>& mono, int rate, double skipSeconds = 0.2);

// Seconds between the first and the last sample above `threshold` in magnitude.
double soundingSeconds(const std::vector<float>& mono, int rate, float threshold = 0.05f);

} // namespace aurel::test
