/*
 * Loops around the system's read and write calls that absorb short transfers and interruptions by
 * signals; copyAll joins the two loops through a 64 KiB buffer on the stack.
 */
#include "core/files/DescriptorIo.h"

#include <unistd.h>

#include <cerrno>

namespace aurel::fdio {
namespace {

constexpr size_t kCopyBufferBytes = 1 << 16;

} // namespace

bool writeAll(int fd, const void* data, size_t size)
{
    const auto* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t put = ::write(fd, at, size);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // When a write of 100 bytes takes only 60, the next round offers the remaining 40.
        at += put;
        size -= size_t(put);
    }
    return true;
}

long long readUpTo(int fd, void* data, size_t size)
{
    auto* at = static_cast<char*>(data);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, at + got, size - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        got += size_t(n);
    }
    return (long long)got;
}

bool copyAll(int in, int out)
{
    char buffer[kCopyBufferBytes];
    for (;;) {
        const long long got = readUpTo(in, buffer, sizeof buffer);
        if (got < 0)
            return false;
        // readUpTo returns less than a full buffer only at the end, so 150000 bytes arrive as
        // 65536, 65536, 18928 and then 0.
        if (got == 0)
            return true;
        if (!writeAll(out, buffer, size_t(got)))
            return false;
    }
}

} // namespace aurel::fdio
