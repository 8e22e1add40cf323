/*
 * Formats printf-style text under a "C" locale set for the calling thread only, so decimals keep
 * their point and other threads keep their locale.
 */
#include "core/text/CFormat.h"

#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <locale.h>
#include <vector>

namespace aurel {
namespace {

// One "C" locale object for the process; created on first use, never freed.
locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

} // namespace

std::string cformat(const char* pattern, ...)
{
    const locale_t previous = uselocale(cLocale());
    va_list args;
    va_start(args, pattern);
    va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_copy(again, args);
    const int needed = std::vsnprintf(nullptr, 0, pattern, args);
    va_end(args);
    std::string text;
    // A formatting error (negative) also yields empty text.
    if (needed > 0) {
        std::vector<char> buffer(size_t(needed) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), pattern, again);
        text.assign(buffer.data(), size_t(needed));
    }
    va_end(again);
    uselocale(previous);
    return text;
}

std::string fixedDecimal(double value, int decimals, bool sign)
{
    // With sign, 1.5 at two decimals gives "+1.50"; NaN gets no plus.
    return cformat(sign && !std::isnan(value) ? "%+.*f" : "%.*f", decimals, value);
}

} // namespace aurel
