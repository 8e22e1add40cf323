#pragma once

#include <QSet>
#include <QString>

namespace aurel {

// The 23 extensions the library takes in, each with its leading dot, lower case.
const QSet<QString>& audioExts();

// True when "." followed by the lower-cased suffix of the path (the text after the last
// dot of the file name) is one of audioExts(). Looks at the name only; the file is
// neither opened nor required to exist. Any thread.
bool isAudio(const QString& path);

} // namespace aurel
