/*
 * Checks the text of the one-line crash record and its size limit, then lets a forked child crash
 * and reads the record its handler left behind. The child calls an assembly function whose first
 * instruction is the faulting load, so the recorded address can be compared with the function's
 * own. That test is built only for x86-64 and AArch64, where the function is defined.
 */
#include "platform/crash/CrashHandlers.h"

#include "tests/support/ProgramText.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>

#if defined(__x86_64__) || defined(__aarch64__)
// One load from the address it is given, as the first instruction of the function: a
// load from a page that may not be read faults at the function's own address. Written
// in assembly so that no compiler or sanitizer puts a check or a frame before it.
extern "C" int aurelTestLoadThatFaults(const volatile int* address);
#if defined(__x86_64__)
// The pointer arrives in rdi and the result leaves in eax, as the System V calling convention has
// it. The pushsection and popsection pair returns the assembler to the section the compiler was
// using.
asm(R"(
    .pushsection .text
    .p2align 4
    .globl aurelTestLoadThatFaults
    .hidden aurelTestLoadThatFaults
    .type aurelTestLoadThatFaults, @function
aurelTestLoadThatFaults:
    movl (%rdi), %eax
    ret
    .size aurelTestLoadThatFaults, . - aurelTestLoadThatFaults
    .popsection
)");
#else
// The same function for AArch64, where x0 brings the pointer and w0 returns the value.
asm(R"(
    .pushsection .text
    .p2align 4
    .globl aurelTestLoadThatFaults
    .hidden aurelTestLoadThatFaults
    .type aurelTestLoadThatFaults, %function
aurelTestLoadThatFaults:
    ldr w0, [x0]
    ret
    .size aurelTestLoadThatFaults, . - aurelTestLoadThatFaults
    .popsection
)");
#endif
// Guards the fault test below, which cannot link without the assembly function.
#define AUREL_TEST_HAS_FAULTING_LOAD 1
#endif

namespace aurel {
namespace {

// The address is padded with zeros to sixteen digits whatever its size: 0xabcdef has six, so ten
// zeros go in front.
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
        // The string is built from the returned length, so the test does not depend on a
        // terminating null.
        const std::size_t length = detail::formatCrashRecord(line, sizeof line, c.kind, c.code, c.address);
        EXPECT_EQ(std::string(line, length), c.expected);
    }
}

TEST(CrashRecord, ThatDoesNotFitIsNotWrittenAtAll)
{
    // This record is 28 bytes long: 10 up to the second bar, 16 digits and CR LF. A capacity of 28
    // is enough, so no room is needed for a terminator; 27 yields 0 rather than a shortened
    // record.
    const std::string expected = "signal|11|00005555DEADBEEF\r\n";
    char line[64];
    EXPECT_EQ(detail::formatCrashRecord(line, expected.size(), "signal", 11, 0x5555DEADBEEFu), expected.size())
        << "a record that fits exactly is written";
    EXPECT_EQ(detail::formatCrashRecord(line, expected.size() - 1, "signal", 11, 0x5555DEADBEEFu), 0u);
    EXPECT_EQ(detail::formatCrashRecord(line, 3, "signal", 11, 0), 0u);
}

#ifdef AUREL_TEST_HAS_FAULTING_LOAD
TEST(CrashHandlers, ARealFaultIsRecordedAtTheInstructionThatFaulted)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string recordPath = QFile::encodeName(folder.filePath("crash_pending.txt")).toStdString();
    // The page is mapped but has no access rights, so a read from it raises SIGSEGV.
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);

    // A forked child, so that it shares the test's layout: the instruction's address
    // here is its address there.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The fault leaves its record and no core file in the test's folder.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        // Exit code 2 shows up in the parent's failure message if the handlers were refused. _Exit
        // skips the exit handlers and stdio buffers the child has inherited from the test program.
        if (!installCrashHandlers(recordPath))
            std::_Exit(2);
        // If the load did not fault, the child would exit normally and the parent's WIFSIGNALED
        // check would fail.
        std::_Exit(aurelTestLoadThatFaults(static_cast<const volatile int*>(page)));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::munmap(page, 4096);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    // The handler must let the signal take its usual course after writing the record; a handler
    // that exited by itself would hide the crash from the parent.
    EXPECT_EQ(WTERMSIG(status), SIGSEGV) << "the fault ends the child as it would have";

    QFile record(folder.filePath("crash_pending.txt"));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const QString line = QString::fromLatin1(record.readAll());
    // 11 is SIGSEGV on Linux; the group captures the address digits.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^signal\\|11\\|([0-9A-F]{16})\r\n$")).match(line);
    ASSERT_TRUE(match.hasMatch()) << line.toStdString();
    bool parsed = false;
    const std::uintptr_t address = match.captured(1).toULongLong(&parsed, 16);
    ASSERT_TRUE(parsed);
    const auto instruction = reinterpret_cast<std::uintptr_t>(&aurelTestLoadThatFaults);
    EXPECT_NE(address, 0u);
    EXPECT_EQ(address, instruction) << "the record names the faulting instruction, not the address it read ("
                                    << page << ")";
    EXPECT_TRUE(test::insideProgramText(address));
}
#endif

// Both an empty path and one of 5000 characters make the installation return false.
TEST(CrashHandlers, RefuseAPathTheirBufferCannotHold)
{
    EXPECT_FALSE(installCrashHandlers(std::string()));
    EXPECT_FALSE(installCrashHandlers(std::string(5000, 'x')));
}

} // namespace
} // namespace aurel
