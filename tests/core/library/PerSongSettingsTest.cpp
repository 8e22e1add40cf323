/*
 * Checks how stored per-song values are turned into answers, above all when a value is absent, of
 * the wrong type or out of range. Most tests write a raw value under a prefix plus the song's path
 * and ask the reading function what it makes of it. The last one goes the other way, writing
 * through the setters and looking up two of the raw keys. All tests share one settings store and
 * one song, so the values must be removed between them.
 */
#include "core/library/PerSongSettings.h"
#include "platform/settings/Settings.h"

#include <gtest/gtest.h>

#include <QVariant>

#include <limits>

namespace aurel {
namespace {

// The values live in the test program's private settings file; every case writes its
// own song's values and removes them again.
class PerSongSettingsTest : public ::testing::Test {
protected:
    // The table tests also call this before each row, so that a "not set" row does not see the
    // value of the row before it.
    void TearDown() override
    {
        auto settings = openSettings();
        for (const char* prefix : {perSong::kIgnoreMeasurementPrefix, perSong::kUserReferencePrefix,
                                   perSong::kFailureReasonPrefix, perSong::kRetryPassPrefix})
            settings->remove(QLatin1String(prefix) + kSong);
    }
    // Writes past the setters, which makes it possible to store values that they would not
    // produce, such as text where a number belongs. The sync pushes the value out before the code
    // under test looks for it.
    static void set(const char* prefix, const QVariant& value)
    {
        auto settings = openSettings();
        settings->setValue(QLatin1String(prefix) + kSong, value);
        settings->sync();
    }

    // The accented letters and the space make every key used here a check that such paths work as
    // settings keys.
    static inline const QString kSong = QStringLiteral("/music/Ünïcode song.flac");
};

TEST_F(PerSongSettingsTest, OnlyExactlyOneMeansPlayTheSongAsRecorded)
{
    struct Case {
        const char* what;
        QVariant value; // invalid: not set
        bool ignores;
    };
    // A 2 must not count although it is not zero; the text "1" must, since it converts to the same
    // number.
    const Case cases[] = {
        {"not set", QVariant(), false}, {"1", 1, true}, {"\"1\" as text", QStringLiteral("1"), true},
        {"2", 2, false},                {"0", 0, false}, {"text", QStringLiteral("yes"), false},
    };
    for (const Case& c : cases) {
        TearDown();
        if (c.value.isValid())
            set(perSong::kIgnoreMeasurementPrefix, c.value);
        EXPECT_EQ(perSong::ignoresMeasurement(kSong), c.ignores) << c.what;
    }
    EXPECT_FALSE(perSong::ignoresMeasurement(kSong + QStringLiteral(".other"))) << "the key is the exact path";
}

TEST_F(PerSongSettingsTest, TheUsersReferenceCountsOnlyWhenItIsAPitch)
{
    struct Case {
        const char* what;
        QVariant value;
        double hz;
    };
    // Zero is the answer for "no reference", so whatever is not a positive, finite number has to
    // end up there. Infinity is greater than zero and needs the check for being finite.
    const Case cases[] = {
        {"not set", QVariant(), 0},
        {"442.5", 442.5, 442.5},
        {"0", 0.0, 0},
        {"negative", -440.0, 0},
        {"infinite", std::numeric_limits<double>::infinity(), 0},
        {"text", QStringLiteral("a lot"), 0},
    };
    for (const Case& c : cases) {
        TearDown();
        if (c.value.isValid())
            set(perSong::kUserReferencePrefix, c.value);
        // Comparing exactly is fine here: 442.5 has an exact binary form, and the other rows
        // expect a plain 0.
        EXPECT_EQ(perSong::userReferenceHz(kSong), c.hz) << c.what;
    }
}

TEST_F(PerSongSettingsTest, TheFailureReasonIsReadAndTheRetryMarkCleared)
{
    EXPECT_TRUE(perSong::failureReason(kSong).isEmpty());
    set(perSong::kFailureReasonPrefix, QString::fromUtf8("无有效音频峰"));
    EXPECT_EQ(perSong::failureReason(kSong), QString::fromUtf8("无有效音频峰"));

    set(perSong::kRetryPassPrefix, 1);
    perSong::clearRetryPassMark(kSong);
    // Asks whether the key exists, since a mark merely set to 0 would also read as not tried.
    EXPECT_FALSE(openSettings()->contains(QLatin1String(perSong::kRetryPassPrefix) + kSong));
    EXPECT_EQ(perSong::failureReason(kSong), QString::fromUtf8("无有效音频峰")) << "the other values stay";
}

TEST_F(PerSongSettingsTest, ARetryPassCountsAsTriedOnlyWithANumberOtherThanZero)
{
    struct Case {
        const char* what;
        QVariant value;
        bool tried;
    };
    // Unlike the value for playing as recorded, 2 counts here: what matters is a number other than
    // zero.
    const Case cases[] = {
        {"not set", QVariant(), false}, {"1", 1, true},  {"0", 0, false},
        {"2", 2, true},                 {"text", QStringLiteral("yes"), false},
    };
    for (const Case& c : cases) {
        TearDown();
        if (c.value.isValid())
            set(perSong::kRetryPassPrefix, c.value);
        EXPECT_EQ(perSong::triedInRetryPass(kSong), c.tried) << c.what;
    }
}

TEST_F(PerSongSettingsTest, WhatTheWindowWritesIsReadBackUnderTheStoredNames)
{
    perSong::setIgnoresMeasurement(kSong);
    perSong::setUserReferenceHz(kSong, 442.5);
    perSong::markRetryPass(kSong);
    perSong::setFailureReason(kSong, QString::fromUtf8("解码失败"));
    EXPECT_TRUE(perSong::ignoresMeasurement(kSong));
    EXPECT_EQ(perSong::userReferenceHz(kSong), 442.5);
    EXPECT_TRUE(perSong::triedInRetryPass(kSong));
    EXPECT_EQ(perSong::failureReason(kSong), QString::fromUtf8("解码失败"));
    const auto settings = openSettings();
    // The prefixes are spelled out instead of taken from the constants. A changed constant would
    // still pass the checks above, but values already stored by users would no longer be found.
    EXPECT_EQ(settings->value(QLatin1String("ignoreHard_") + kSong).toInt(), 1);
    EXPECT_EQ(settings->value(QLatin1String("hardTried212_") + kSong).toInt(), 1);
}

} // namespace
} // namespace aurel
