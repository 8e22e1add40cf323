#pragma once

#include <string_view>

namespace aurel {

// True when `text` is one or more ASCII digits 0-9 and nothing else (no sign, no blank).
inline bool isDecimalDigits(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace aurel
