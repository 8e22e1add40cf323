#pragma once

#include "aurel/Version.h"
#include "core/text/Utf8Text.h"

#include <QString>

namespace aurel {

// "奥瑞播放器 v2.1.7" (the program's name and kProgramVersion): the main window's title
// and the tray icon's tool tip.
inline QString programTitle()
{
    return utf8("奥瑞播放器 v") + QLatin1String(kProgramVersion);
}

} // namespace aurel
