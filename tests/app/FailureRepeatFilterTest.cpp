/*
 * Runs one shared filter through a fixed sequence of failure sightings, so each row's expected
 * answer depends on the rows above it and reordering them changes the test.
 */
#include "app/FailureRepeatFilter.h"

#include <gtest/gtest.h>

namespace aurel {
namespace {

TEST(FailureRepeatFilter, ASongsRepeatedFailureIsActedOnOnceUntilItIsMeasured)
{
    const QString a = QStringLiteral("/music/a.flac");
    const QString b = QStringLiteral("/music/b.flac");
    const QString failed = QString::fromUtf8("⚠ 未检测到稳定音高");
    const QString failedAgain = QString::fromUtf8("⚠ 全曲检测仍未检测到稳定音高");

    FailureRepeatFilter filter;
    struct Step {
        const char* what;
        // Bound to the strings declared above, which have to outlive the table.
        const QString& path;
        const QString& message;
        bool forgetFirst;
        bool acted;
    };
    const Step steps[] = {
        {"the first failure of a song", a, failed, false, true},
        {"the same failure in the next snapshot", a, failed, false, false},
        {"and in the one after", a, failed, false, false},
        {"another song's failure", b, failed, false, true},
        {"the first song's failure seen again after the other song", a, failed, false, false},
        {"a different failure of the same song", a, failedAgain, false, true},
        {"the failure after the song was measured", a, failedAgain, true, true},
        {"and its repetition", a, failedAgain, false, false},
    };
    for (const auto& step : steps) {
        // Forgetting comes before the sighting: the seventh row repeats the sixth row's path and
        // message, so it counts as new only because the song was forgotten.
        if (step.forgetFirst)
            filter.forget(step.path);
        EXPECT_EQ(filter.firstSighting(step.path, step.message), step.acted) << step.what;
    }
}

} // namespace
} // namespace aurel
