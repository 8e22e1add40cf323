#pragma once

// Shared by the file-estimation and tuning-service tests: generated music written as
// real files in a folder the test owns, and environment switches set for one scope.

#include "tests/support/ScopedEnv.h"
#include "tests/support/TestAudio.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <string>

namespace aurel::test {

enum class Music { Scale, Chords, LowSolo };

inline Pcm music(Music kind, double a4Hz, int rate, double seconds, int channels)
{
    switch (kind) {
    case Music::Scale: return scaleSignal(a4Hz, rate, seconds, channels);
    case Music::Chords: return chordSignal(a4Hz, rate, seconds, channels);
    case Music::LowSolo: return lowSoloTone(a4Hz, rate, seconds, channels);
    }
    return {};
}

// A folder of generated audio files, removed with the fixture.
class AudioFilesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    std::string pathOf(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }

    // Writes `pcm` in the format of the name's extension: WAV directly, anything else
    // (".flac", ".mp3") converted from a WAV by the ffmpeg tool.
    std::string write(const std::string& name, const Pcm& pcm)
    {
        const std::string path = pathOf(name);
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".wav") == 0) {
            EXPECT_TRUE(writeWav(path, pcm)) << name;
            return path;
        }
        const std::string wav = path + ".src.wav";
        EXPECT_TRUE(writeWav(wav, pcm)) << name;
        EXPECT_TRUE(ffmpegConvert(wav, path)) << name;
        QFile::remove(QString::fromStdString(wav));
        return path;
    }

    std::string writeBytes(const std::string& name, const QByteArray& bytes)
    {
        const std::string path = pathOf(name);
        QFile f(QString::fromStdString(path));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

private:
    QTemporaryDir dir_;
};

} // namespace aurel::test
