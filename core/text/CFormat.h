#pragma once

#include <string>

namespace aurel {

// The one formatter of numbers in the player's texts and files: printf-style formatting
// into a std::string in the "C" locale, so "%.1f" always writes a decimal point. On Linux
// the application object switches the C library to the user's locale (LC_NUMERIC), where
// plain printf would write "440,0Hz" in a status text. Thread-safe (the locale is
// switched for the calling thread only, for the duration of the call).
std::string cformat(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

// `value` with `decimals` digits after the point, as cformat's "%.1f" or "%.0f" writes
// it; with `sign`, a "+" before a value that is not negative and not NaN ("%+.1f", but
// "nan" stays "nan").
std::string fixedDecimal(double value, int decimals, bool sign = false);

} // namespace aurel
