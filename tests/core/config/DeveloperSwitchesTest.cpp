#include "core/config/DeveloperSwitches.h"

#include "tests/support/ScopedSwitch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace aurel {
namespace {

// Each switch is read from its own variable, the same way from the environment as from
// given values; without the variable it is off. How each text reads is tested beside
// the code that uses the switch.
TEST(DeveloperSwitches, EverySwitchIsReadFromItsOwnVariable)
{
    struct Case {
        const char* variable;
        const char* value;
        std::function<bool(const DeveloperSwitches&)> on;
    };
    const Case cases[] = {
        {"AUREL_FFMPEG_LOG", "1", [](const DeveloperSwitches& s) { return s.ffmpegLogVerbose(); }},
        {"AUREL_DETECT_LOG", "", [](const DeveloperSwitches& s) { return s.detectLog(); }},
        {"AUREL_ROBUST_DEBUG", "1", [](const DeveloperSwitches& s) { return s.robustDebug(); }},
        {"AUREL_USE_OFFSET_EST", "0", [](const DeveloperSwitches& s) { return !s.offsetEstimator(); }},
        {"AUREL_DEADBAND_CENTS", "0.5", [](const DeveloperSwitches& s) { return s.deadbandCents() == 0.5; }},
        {"AUREL_EST_KERNEL", "yin", [](const DeveloperSwitches& s) { return s.yinKernel(); }},
        {"AUREL_EST_MULTIPOINT", "0", [](const DeveloperSwitches& s) { return !s.multiPointEstimation(); }},
        {"AUREL_EST_POINTS", "5", [](const DeveloperSwitches& s) { return s.estimationPoints() == 5; }},
        {"AUREL_EST_RECHECK", "0", [](const DeveloperSwitches& s) { return !s.yinRecheck(); }},
        {"AUREL_ABS_MERGE", "0", [](const DeveloperSwitches& s) { return !s.absoluteMerge(); }},
        {"AUREL_YIN_ALLOC", "1", [](const DeveloperSwitches& s) { return s.yinAllocPerFrame(); }},
        {"AUREL_DETECT_THREADS", "3", [](const DeveloperSwitches& s) { return s.detectThreads() == 3; }},
        {"AUREL_PRECISE_WORKERS", "4", [](const DeveloperSwitches& s) { return s.preciseWorkers() == 4; }},
        {"AUREL_CONVERT_WORKERS", "6", [](const DeveloperSwitches& s) { return s.convertWorkers() == 6; }},
        {"AUREL_SAVE_NOBYPASS", "1", [](const DeveloperSwitches& s) { return s.saveNoBypass(); }},
        {"AUREL_OUT_READBACK", "1", [](const DeveloperSwitches& s) { return s.outReadback(); }},
        {"AUREL_DATA_DIR", "/srv/aurel//data/",
         [](const DeveloperSwitches& s) { return s.dataDir() == QStringLiteral("/srv/aurel/data"); }},
        {"AUREL_LAN_HTTP_PORT", "18000",
         [](const DeveloperSwitches& s) { return s.lanHttpPort() == 18000 && s.lanPortsSet(); }},
        {"AUREL_LAN_UDP_PORT", "45679",
         [](const DeveloperSwitches& s) { return s.lanUdpPort() == 45679 && s.lanPortsSet(); }},
    };
    const DeveloperSwitches none = DeveloperSwitches::fromValues({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable);
        EXPECT_FALSE(c.on(none)) << "on without its variable";
        EXPECT_TRUE(c.on(DeveloperSwitches::fromValues({{c.variable, c.value}})));
        for (const Case& other : cases) {
            if (&other == &c)
                continue;
            EXPECT_FALSE(other.on(DeveloperSwitches::fromValues({{c.variable, c.value}})))
                << other.variable << " follows " << c.variable;
        }
        {
            const test::ScopedSwitch set(c.variable, c.value);
            EXPECT_TRUE(c.on(DeveloperSwitches::fromEnvironment()));
            EXPECT_TRUE(c.on(switches())) << "the loaded switches have it";
        }
        EXPECT_FALSE(c.on(switches())) << "gone with its scope";
    }
}

// A port variable that is set moves the service onto 127.0.0.1 even when its text is no
// port: then only the port stays as asked.
TEST(DeveloperSwitches, APortVariableSetToNoPortStillCountsAsSet)
{
    const DeveloperSwitches s = DeveloperSwitches::fromValues({{"AUREL_LAN_HTTP_PORT", "eight"}});
    EXPECT_TRUE(s.lanPortsSet());
    EXPECT_EQ(s.lanHttpPort(), std::nullopt);
    EXPECT_FALSE(DeveloperSwitches::fromValues({{"AUREL_LAN_HTTP_PORT", nullptr}}).lanPortsSet());
}

// Tests change switches through ScopedSwitch; two of them may end in either order and
// leave the variables and the loaded switches as they were.
TEST(ScopedSwitch, PutsBackTheVariableAndTheSwitchesAlsoOutOfOrder)
{
    const DeveloperSwitches before = switches();
    const char* readbackBefore = std::getenv("AUREL_OUT_READBACK");
    const std::optional<std::string> readbackText =
        readbackBefore ? std::optional<std::string>(readbackBefore) : std::nullopt;

    auto points = std::make_unique<test::ScopedSwitch>("AUREL_EST_POINTS", "5");
    auto readback = std::make_unique<test::ScopedSwitch>("AUREL_OUT_READBACK", "1");
    EXPECT_EQ(switches().estimationPoints(), 5);
    EXPECT_TRUE(switches().outReadback());

    points.reset(); // the first one ends first
    EXPECT_EQ(switches().estimationPoints(), before.estimationPoints());
    EXPECT_TRUE(switches().outReadback()) << "the other one still holds";

    readback.reset();
    EXPECT_EQ(switches(), before);
    const char* readbackAfter = std::getenv("AUREL_OUT_READBACK");
    EXPECT_EQ(readbackAfter ? std::optional<std::string>(readbackAfter) : std::nullopt, readbackText);
}

} // namespace
} // namespace aurel
