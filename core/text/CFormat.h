#pragma once

#include <string>

namespace aurel {

// printf-style formatting into a std::string in the "C" locale: "%.1f" always writes a
// decimal point. On Linux the application object switches the C library to the user's
// locale, where plain printf would write "440,0Hz" in a status text. Thread-safe (the
// locale is switched for the calling thread only, for the duration of the call).
std::string cformat(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

} // namespace aurel
