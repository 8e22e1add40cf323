#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace aurel {

// The last words of a dying process: handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL and
// SIGABRT (on an alternate stack, so that a stack overflow of the installing thread is
// recorded too) and for std::terminate, each appending one record line to the file at
// `recordPath`:
//
//   "signal|<signal number>|<address>\r\n"   the fault: the instruction address where
//                                            it happened, as 16 upper-case hex digits
//   "terminate|0|0000000000000000\r\n"      std::terminate
//
// A record holds only these three fields, never memory, paths or the environment. After
// a signal's record the signal is raised again with its default action, so the process
// ends as it would have (a core dump, the signal as the exit status); after terminate
// the process exits with code 1.
//
// The handlers run on whichever thread failed, possibly while other threads run on:
// they take no lock, allocate nothing and call only async-signal-safe functions (open,
// write, close, raise, _exit), with the path built here. Only the installing thread gets
// the alternate stack; a stack overflow on another thread leaves no record.
//
// Call once, at the very start of the process, before other threads exist. False (and
// nothing installed) when the path does not fit the handlers' buffer.
bool installCrashHandlers(const std::string& recordPath);

namespace detail {

// A record line as above for `kind`, `code` and `address`, written into `out`; returns
// its length, or 0 when it does not fit `capacity` (nothing is then written).
// Async-signal-safe: no formatter of the C library, no locale, no allocation.
std::size_t formatCrashRecord(char* out, std::size_t capacity, const char* kind, unsigned long code,
                              std::uintptr_t address);

} // namespace detail
} // namespace aurel
