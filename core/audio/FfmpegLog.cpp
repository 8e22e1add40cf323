#include "core/audio/FfmpegLog.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdlib>
#include <cstring>

namespace aurel {

void applyFfmpegLogLevel()
{
    const char* wanted = std::getenv("AUREL_FFMPEG_LOG");
    av_log_set_level(wanted && std::strcmp(wanted, "1") == 0 ? AV_LOG_INFO : AV_LOG_ERROR);
}

} // namespace aurel
