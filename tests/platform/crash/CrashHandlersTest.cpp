#include "platform/crash/CrashHandlers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace aurel {
namespace {

TEST(CrashRecord, IsKindDecimalCodeAndSixteenUpperCaseHexDigitsEndedByCrLf)
{
    const struct {
        const char* kind;
        unsigned long code;
        std::uintptr_t address;
        const char* expected;
    } cases[] = {
        {"signal", 11, 0x5555DEADBEEFu, "signal|11|00005555DEADBEEF\r\n"},
        {"terminate", 0, 0, "terminate|0|0000000000000000\r\n"},
        {"signal", 4294967295ul, UINTPTR_MAX, "signal|4294967295|FFFFFFFFFFFFFFFF\r\n"},
        {"signal", 6, 0xabcdefu, "signal|6|0000000000ABCDEF\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        char line[255];
        const std::size_t length = detail::formatCrashRecord(line, sizeof line, c.kind, c.code, c.address);
        EXPECT_EQ(std::string(line, length), c.expected);
    }
}

TEST(CrashRecord, ThatDoesNotFitIsNotWrittenAtAll)
{
    const std::string expected = "signal|11|00005555DEADBEEF\r\n";
    char line[64];
    EXPECT_EQ(detail::formatCrashRecord(line, expected.size(), "signal", 11, 0x5555DEADBEEFu), expected.size())
        << "a record that fits exactly is written";
    EXPECT_EQ(detail::formatCrashRecord(line, expected.size() - 1, "signal", 11, 0x5555DEADBEEFu), 0u);
    EXPECT_EQ(detail::formatCrashRecord(line, 3, "signal", 11, 0), 0u);
}

TEST(CrashHandlers, RefuseAPathTheirBufferCannotHold)
{
    EXPECT_FALSE(installCrashHandlers(std::string()));
    EXPECT_FALSE(installCrashHandlers(std::string(5000, 'x')));
}

} // namespace
} // namespace aurel
