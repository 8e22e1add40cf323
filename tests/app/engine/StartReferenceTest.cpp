#include "app/engine/StartReference.h"

#include <gtest/gtest.h>

#include <limits>

namespace aurel {
namespace {

// What each way of starting a song hands the engine: whether it measures, the reference
// it plays by, and whether a measurement may replace that.
TEST(StartReference, EachStartSaysWhatDecidesItsReference)
{
    using Kind = StartReference::Kind;
    struct Case {
        const char* name;
        StartReference reference;
        Kind kind;
        double hz;
        bool takesResults;
    };
    const Case cases[] = {
        {"measured", StartReference::measure(), Kind::Measure, 0, true},
        {"the user's 440", StartReference::given(440.0), Kind::Given, 440.0, false},
        {"an absurd reference is still the user's", StartReference::given(2100.0), Kind::Given, 2100.0, false},
        {"ignored", StartReference::ignored(), Kind::Ignored, 0, false},
        {"0 Hz is no reference", StartReference::given(0), Kind::Measure, 0, true},
        {"a negative one neither", StartReference::given(-432.0), Kind::Measure, 0, true},
        {"nor one that is not a number", StartReference::given(std::numeric_limits<double>::quiet_NaN()),
         Kind::Measure, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.reference.kind(), c.kind);
        EXPECT_EQ(c.reference.hz(), c.hz);
        EXPECT_EQ(c.reference.takesResults(), c.takesResults);
    }
}

} // namespace
} // namespace aurel
