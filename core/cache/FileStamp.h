#pragma once

#include <string>

namespace aurel {

// The size-and-time stamp of a file: its size in bytes, "|", and its last-write time as
// a count of nanoseconds relative to 2174-01-01 00:00:00 UTC, in whole seconds (so the
// count is a multiple of 1e9 and negative for present-day files). Empty when the size
// or the time cannot be read. Stamps are compared as text; the measurement cache, the
// verification ledger and the LAN catalogue all use this form.
std::string fileSizeMtime(const std::string& pathUtf8);

// MD5 of the whole file as 32 lower-case hexadecimal digits; empty when it cannot be
// read. Reads the file in blocks, so any size works.
std::string fileMd5(const std::string& pathUtf8);

// Wall-clock milliseconds since 1970-01-01 UTC.
long long nowMs();

} // namespace aurel
