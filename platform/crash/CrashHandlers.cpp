#include "platform/crash/CrashHandlers.h"

#include <fcntl.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

namespace aurel {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t kPathCapacity = 4096;
// One record line at the most: the Windows build formats it into 255 characters.
constexpr std::size_t kRecordCapacity = 255;
constexpr std::size_t kAddressDigits = 16;
// Room for the handler and the calls it makes, on a stack that is not the one that
// may have overflowed.
constexpr std::size_t kAltStackBytes = 64 * 1024;

// Written once by installCrashHandlers before any handler can run; read by the handlers.
char recordPath[kPathCapacity];
alignas(16) char altStack[kAltStackBytes];

// Appends `text` to `out` at `*at`; false when it does not fit.
bool put(char* out, std::size_t capacity, std::size_t* at, const char* text, std::size_t length)
{
    if (length > capacity - *at)
        return false;
    std::memcpy(out + *at, text, length);
    *at += length;
    return true;
}

void writeRecord(const char* kind, unsigned long code, std::uintptr_t address)
{
    if (recordPath[0] == '\0')
        return;
    char line[kRecordCapacity];
    const std::size_t length = detail::formatCrashRecord(line, sizeof line, kind, code, address);
    if (length == 0)
        return;
    const int fd = ::open(recordPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    std::size_t written = 0;
    while (written < length) {
        const ssize_t n = ::write(fd, line + written, length - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += std::size_t(n);
    }
    ::close(fd);
}

// Where the fault happened: the instruction address, as the exception address of the
// Windows build is; else the address the kernel reports (the faulting data address of
// a segmentation fault).
std::uintptr_t faultAddress(const siginfo_t* info, const void* context)
{
#if defined(__x86_64__)
    if (context)
        return std::uintptr_t(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    if (context)
        return std::uintptr_t(static_cast<const ucontext_t*>(context)->uc_mcontext.pc);
#endif
    return info ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0;
}

void onFatalSignal(int signalNumber, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    writeRecord("signal", static_cast<unsigned long>(signalNumber), faultAddress(info, context));
    errno = savedErrno;
    // SA_RESETHAND has put the default action back: the signal raised now ends the
    // process as soon as this handler returns (a fault that returns would also fault
    // again, but a signal sent by kill would not).
    ::raise(signalNumber);
}

[[noreturn]] void onTerminate()
{
    writeRecord("terminate", 0, 0);
    ::_exit(1);
}

} // namespace

namespace detail {

std::size_t formatCrashRecord(char* out, std::size_t capacity, const char* kind, unsigned long code,
                              std::uintptr_t address)
{
    char decimal[24];
    std::size_t digits = 0;
    do {
        decimal[sizeof decimal - 1 - digits] = char('0' + code % 10);
        code /= 10;
        ++digits;
    } while (code != 0);

    static constexpr char kHex[] = "0123456789ABCDEF";
    char hex[kAddressDigits];
    for (std::size_t i = 0; i < kAddressDigits; ++i)
        hex[i] = kHex[(std::uint64_t(address) >> (4 * (kAddressDigits - 1 - i))) & 0xF];

    std::size_t at = 0;
    if (!put(out, capacity, &at, kind, std::strlen(kind)) || !put(out, capacity, &at, "|", 1)
        || !put(out, capacity, &at, decimal + sizeof decimal - digits, digits) || !put(out, capacity, &at, "|", 1)
        || !put(out, capacity, &at, hex, kAddressDigits) || !put(out, capacity, &at, "\r\n", 2))
        return 0;
    return at;
}

} // namespace detail

bool installCrashHandlers(const std::string& path)
{
    if (path.empty() || path.size() >= kPathCapacity)
        return false;
    std::memcpy(recordPath, path.c_str(), path.size() + 1);

    stack_t stack{};
    stack.ss_sp = altStack;
    stack.ss_size = sizeof altStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action{};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    // A second fatal signal while the record is written waits; the first one decides.
    sigemptyset(&action.sa_mask);
    for (int signalNumber : kFatalSignals)
        sigaddset(&action.sa_mask, signalNumber);
    for (int signalNumber : kFatalSignals)
        ::sigaction(signalNumber, &action, nullptr);

    std::set_terminate(onTerminate);
    return true;
}

} // namespace aurel
