#pragma once

#include <QString>

namespace aurel {

// The text of an errno value ("Address already in use"), in English as the C library
// gives it. Any thread (strerror_r).
QString errnoText(int error);

} // namespace aurel
