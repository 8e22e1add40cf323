#include "core/audio/FfmpegLog.h"

#include "core/config/DeveloperSwitches.h"

extern "C" {
#include <libavutil/log.h>
}

namespace aurel {

void applyFfmpegLogLevel()
{
    av_log_set_level(switches().ffmpegLogVerbose() ? AV_LOG_INFO : AV_LOG_ERROR);
}

} // namespace aurel
