#include "app/engine/ControllerCore.h"

#include <cstdio>

namespace aurel::detail {
namespace {

constexpr double kTargetHz = 432.0;
constexpr double kMaxReferenceHz = 2000.0; // above this a "reference" is not a tuning

std::string format(const char* pattern, double value)
{
    char text[256];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

} // namespace

// The one place where a song begins to play (GUI thread).
void ControllerCore::startPlay(const std::string& path, int index, double startSeconds, double manualHz)
{
    stopInternal();

    std::string previous;
    {
        std::lock_guard lock(pathMutex);
        previous = currentPath;
    }
    const double keptDuration = (!path.empty() && path == previous) ? state().duration : 0.0;
    {
        std::lock_guard lock(pathMutex);
        currentPath = path;
        currentExt = ".m4a";
        const auto slash = path.find_last_of("/\\");
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        currentStem = name;
        if (const auto dot = name.rfind('.'); dot != std::string::npos) {
            currentExt = name.substr(dot);
            currentStem = name.substr(0, dot);
        }
    }
    {
        std::lock_guard lock(displayMutex);
        display = DisplayState{};
        display.duration = keptDuration;
        display.path = path;
        display.mode = playMode.load();
        display.index = index;
        display.playlistSize = int(playlist.size());
    }

    double ratio = 1.0;
    std::string message;
    if (manualHz > 0) {
        ratio = (originalMode.load() || manualHz > kMaxReferenceHz) ? 1.0 : kTargetHz / manualHz;
        message = format("▶ 手动指定 %.1fHz→432Hz", manualHz);
        std::lock_guard lock(displayMutex);
        workingRefHz = manualHz;
        workingRatio = ratio;
    } else if (manualHz < 0) {
        message = "原样播放（已忽略检测）";
    } else {
        // Without a measurement the song plays as recorded.
        message = "▶ 原样播放";
        std::lock_guard lock(displayMutex);
        workingRefHz = 0;
        workingRatio = 1.0;
    }
    const int64_t myGeneration = generation.fetch_add(1) + 1;
    songGeneration = myGeneration;

    setState(PlayState::Playing, message);
    std::thread([self = shared_from_this(), path, ratio, startSeconds, myGeneration] {
        self->playLoop(path, ratio, startSeconds, myGeneration);
    }).detach();
}

} // namespace aurel::detail
