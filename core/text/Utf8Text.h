#pragma once

#include <QString>

namespace aurel {

// The program's own texts (the Chinese messages, labels and questions, written as UTF-8
// literals and constants) as Qt text. The one helper for them; any thread.
inline QString utf8(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace aurel
