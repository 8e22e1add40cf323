#pragma once

#include <QString>

namespace aurel {

// Creates the folder `path` with every missing parent (as "mkdir -p" does). True when
// it is a folder afterwards; otherwise *why (when given) holds the system's reason for
// the first part that could not be made ("Permission denied", "Not a directory", ...),
// which QDir::mkpath does not give. Any thread.
bool makeFolder(const QString& path, QString* why = nullptr);

} // namespace aurel
