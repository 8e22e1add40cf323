#include "core/text/ErrnoText.h"

#include <cstring>

namespace aurel {

QString errnoText(int error)
{
    char buffer[256] = {};
    // The GNU form returns the text, which may or may not be the buffer.
    return QString::fromLocal8Bit(::strerror_r(error, buffer, sizeof buffer));
}

} // namespace aurel
