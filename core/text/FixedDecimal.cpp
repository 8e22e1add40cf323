/*
 * Formats into a stack buffer with to_chars, then puts the plus in front.
 */
#include "core/text/FixedDecimal.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace aurel {

std::string fixedDecimal(double value, int decimals, bool sign)
{
    char text[400]; // the longest double in fixed notation is 309 digits
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (ec != std::errc())
        return {};
    std::string out(text, end);
    // The sign bit decides, not a comparison with zero: -0.0 prints as "-0.0" and must get no
    // plus.
    if (sign && !std::signbit(value) && !std::isnan(value))
        out.insert(out.begin(), '+');
    return out;
}

} // namespace aurel
