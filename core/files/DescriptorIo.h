#pragma once

#include <cstddef>

// Whole-buffer reads, writes and copies on file descriptors. A call interrupted by a
// signal (EINTR) is repeated and a partial write goes on with the rest, so a caller sees
// either every byte moved or a failure, with errno left by the call that failed.
//
// Any thread; the functions share nothing but the descriptors they are given.
namespace aurel::fdio {

// Writes all `size` bytes of `data`. False on the first write that fails.
bool writeAll(int fd, const void* data, size_t size);

// Reads until `size` bytes are in `data` or the end of the file comes first. Returns the
// number of bytes read, or -1 when a read failed.
long long readUpTo(int fd, void* data, size_t size);

// Copies everything `in` still holds to `out`. False on a failed read or write.
bool copyAll(int in, int out);

} // namespace aurel::fdio
