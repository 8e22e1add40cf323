#include "core/analysis/PeakRefine.h"

#include <gtest/gtest.h>

namespace aurel {
namespace {

// Three samples of a parabola at -1, 0, +1 around its top or bottom give back where the
// top lies between them; three on a line give no place.
TEST(PeakRefine, TheVertexOfThreeSamplesIsFoundBetweenThem)
{
    struct Case {
        const char* name;
        double left, mid, right;
        std::optional<double> offset;
    };
    auto peak = [](double vertex, double x) { return 10 - (x - vertex) * (x - vertex); };
    auto dip = [](double vertex, double x) { return 0.5 * (x - vertex) * (x - vertex); };
    const Case cases[] = {
        {"a centred peak stays on its bin", peak(0, -1), peak(0, 0), peak(0, 1), 0.0},
        {"a peak right of its bin", peak(0.3, -1), peak(0.3, 0), peak(0.3, 1), 0.3},
        {"a peak left of its bin", peak(-0.45, -1), peak(-0.45, 0), peak(-0.45, 1), -0.45},
        {"a dip (a YIN lag) the same way", dip(0.2, -1), dip(0.2, 0), dip(0.2, 1), 0.2},
        {"a vertex beyond the neighbours is reported, the caller bounds it", peak(1.5, -1), peak(1.5, 0),
         peak(1.5, 1), 1.5},
        {"three values on a line have no vertex", 1, 2, 3, std::nullopt},
        {"three equal values have no vertex", 4, 4, 4, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<double> got = parabolicPeakOffset(c.left, c.mid, c.right);
        ASSERT_EQ(got.has_value(), c.offset.has_value()) << c.name;
        if (c.offset) {
            EXPECT_NEAR(*got, *c.offset, 1e-12) << c.name;
        }
    }
}

TEST(PeakRefine, ACurvatureAtTheFloorCountsAsFlat)
{
    // Curvature left - 2 mid + right = -2e-9.
    EXPECT_FALSE(parabolicPeakOffset(0, 1e-9, 0, 2e-9).has_value());
    EXPECT_TRUE(parabolicPeakOffset(0, 1e-9, 0, 1e-9).has_value());
    EXPECT_TRUE(parabolicPeakOffset(0, 1e-9, 0).has_value()) << "the default floor is 1e-12";
}

} // namespace
} // namespace aurel
