#pragma once

// The player's Chinese texts as the tests write them: UTF-8 string literals.

#include <QString>

namespace aurel::test {

inline QString u(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace aurel::test
