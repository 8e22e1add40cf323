#pragma once

#include <QMetaType>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace aurel {

enum class PlayState : int {
    Stopped = 0,
    Reserved = 1, // never entered; the stop rule keeps it when it is there
    Playing = 2,
    Paused = 3,
    Busy = 4,     // a save of a re-tuned copy runs
    Error = 5,    // decoding or the sound device failed
};

enum class PlayMode : int {
    Sequential = 0, // "🔁 顺序": the next entry, wrapping to the first
    RepeatOne = 1,  // "🔂 单曲": the end of a track restarts it; next and previous still move
    Shuffle = 2,    // "🔀 随机"
};

// The snapshot the engine publishes after every change; strings are UTF-8.
struct DisplayState {
    int state = 0;
    std::string path;
    std::string message;
    double refHz = 0;
    double ratio = 1.0;
    bool originalMode = false;
    double duration = 0;
    double position = 0;
    int mode = 0;
    int index = -1;
    int playlistSize = 0;
    // With state Error: the song itself cannot be decoded (another song may well play);
    // false for a failure of the sound device.
    bool songUnplayable = false;
};

using StateCallback = std::function<void(const DisplayState&)>;

// The one interface through which the window drives the playback engine. Create it on
// the GUI thread and call it only from there; snapshots reach the callback on that
// thread, in the order in which they were published.
class PlayerController {
public:
    virtual ~PlayerController() = default;

    virtual void setStateCallback(StateCallback callback) = 0;
    virtual void selectSong(const std::string& path) = 0;
    virtual void selectSongWithHz(const std::string& path, double hz) = 0;
    virtual void selectSongIgnored(const std::string& path) = 0;
    virtual void setPlaylist(const std::vector<std::string>& list, int startIndex) = 0;
    virtual void playIndex(int index) = 0;
    virtual bool playlistEquals(const std::vector<std::string>& list) const = 0;
    virtual void syncPlaylist(const std::vector<std::string>& list) = 0;
    // Measures the whole song now, on the calling thread (not the GUI thread); the
    // reference in Hz, or <= 0 when it failed.
    virtual double detectFull(const std::string& path) = 0;
    virtual std::string failureSummary(const std::string& path) = 0;
    virtual void playNext() = 0;
    virtual void playPrev() = 0;
    virtual void setMode(PlayMode mode) = 0;
    virtual void togglePlayPause() = 0;
    virtual void toggleOriginalMode() = 0;
    virtual void seekTo(double seconds) = 0;
    virtual void requestSave(const std::string& outDir) = 0;
    virtual void requestSaveAs(const std::string& outDir, const std::string& ext, long bitrate) = 0;
    virtual void stop() = 0;
    virtual void preloadCache(const std::vector<std::string>& paths) = 0;
    virtual DisplayState state() const = 0;

    static std::unique_ptr<PlayerController> create();
};

} // namespace aurel

Q_DECLARE_METATYPE(aurel::DisplayState)
