#include "app/queue/TransportFlow.h"

#include "app/library/LibraryPanel.h"
#include "app/queue/PlayQueueList.h"
#include "app/shell/PlayerBar.h"
#include "app/shell/StatusView.h"
#include "core/library/PerSongSettings.h"
#include "core/save/SaveFormats.h"
#include "core/text/CFormat.h"
#include "core/text/Utf8Text.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace aurel {

namespace {

// How long the error of a song that cannot be played stays on show before the next
// song of the list starts.
constexpr int kShowFailureMs = 1500;

// The status line while a song plays unshifted, with its reference in Hz.
const char* const kUnshiftedMeasured = "🔊 原样播放（实测 %sHz）";
const char* const kUnshiftedManual = "🔊 原样播放（手动指定 %sHz）";

} // namespace

std::vector<std::string> controllerPaths(const QStringList& paths)
{
    std::vector<std::string> out;
    out.reserve(size_t(paths.size()));
    for (const QString& path : paths)
        out.push_back(path.toStdString());
    return out;
}

TransportFlow::TransportFlow(PlayerController& controller, const Views& views, QString saveDir, QObject* parent)
    : QObject(parent)
    , controller(controller)
    , library(views.library)
    , queueList(views.queueList)
    , playerBar(views.playerBar)
    , status(views.status)
    , saveDir(std::move(saveDir))
{
    // The queue list flags the controller's entry when it plays a list of two or more;
    // a single song's row is found by its path when its snapshot arrives.
    queueList.setPlayingEntrySource([this] {
        const DisplayState state = this->controller.state();
        return state.playlistSize > 1 && state.index >= 0 ? state.index : -1;
    });
    // The window plays the library panel's saved queue; the controller's own list stays
    // empty until a song is played or the queue changes.
    queue = library.queue();
    queueList.showSongs(queue);

    connect(&library, &LibraryPanel::songSelected, this, &TransportFlow::playSong);
    connect(&library, &LibraryPanel::playSelectedRequested, this, [this](const QStringList& paths) {
        if (paths.isEmpty())
            return;
        unplayableSkip.userStepped(1); // a list to listen to: a broken song is passed over
        setPlayQueue(paths, 0);
        queueIsSaved = true; // "▶ 播放选中" made the selection the saved queue
    });
    connect(&library, &LibraryPanel::userListPlayRequested, this, &TransportFlow::playUserList);
    connect(&queueList, &PlayQueueList::rowsReordered, this, &TransportFlow::reorderQueue);
    connect(&queueList, &QListWidget::itemDoubleClicked, this, &TransportFlow::playQueueRow);
    connect(&library, &LibraryPanel::queueChanged, this, &TransportFlow::followSavedQueue);
    connect(&library, &LibraryPanel::libraryChanged, this, &TransportFlow::followSavedQueue);

    // The player bar's requests go to the controller.
    connect(&playerBar, &PlayerBar::togglePlayRequested, this, &TransportFlow::togglePlay);
    connect(&playerBar, &PlayerBar::toggleModeRequested, this, [this] {
        // The song restarts from its measurement, not from a reference given by hand.
        manualReferenceSong.clear();
        this->controller.toggleOriginalMode();
    });
    connect(&playerBar, &PlayerBar::prevRequested, this, [this] { stepInQueue(-1); });
    connect(&playerBar, &PlayerBar::nextRequested, this, [this] { stepInQueue(1); });
    connect(&playerBar, &PlayerBar::modeCycleRequested, this, &TransportFlow::onModeCycle);
    connect(&playerBar, &PlayerBar::seekRequested, this, [this](double seconds) { this->controller.seekTo(seconds); });
    connect(&playerBar, &PlayerBar::saveRequested, this, &TransportFlow::saveTo);
    connect(&playerBar, &PlayerBar::openSaveDirRequested, this, &TransportFlow::openSaveDir);

    goOnTimer = new QTimer(this);
    goOnTimer->setObjectName(QStringLiteral("goOnTimer"));
    goOnTimer->setSingleShot(true);
    goOnTimer->setInterval(kShowFailureMs);
    connect(goOnTimer, &QTimer::timeout, this, &TransportFlow::goOnPastFailedSong);
}

void TransportFlow::playSong(const QString& path)
{
    if (path.isEmpty())
        return;
    unplayableSkip.userPicked();
    // The user's own choices for the song come first (see PerSongSettings).
    if (perSong::ignoresMeasurement(path)) {
        playIgnoringMeasurement(path);
        return;
    }
    if (const double userHz = perSong::userReferenceHz(path); userHz > 0) {
        playWithGivenReference(path, userHz);
        return;
    }
    manualReferenceSong.clear();

    const bool fromOtherList = !queueIsSaved;
    if (fromOtherList) {
        // Another list plays as the queue (a user playlist): a song picked in the library
        // goes to the saved queue, and that list never reaches queue.json.
        queue = library.queue();
        queueIsSaved = true;
    }
    const int i = int(queue.indexOf(path));
    if (i < 0) {
        // A song from outside the queue jumps to its head.
        queue.prepend(path);
        controller.setPlaylist(controllerPaths(queue), 0);
        library.setQueueOrder(queue);
        queueList.showSongs(queue);
        queueList.selectHead();
        status.showNotice(utf8("🎵 已空降播放队列第一位：%1").arg(QFileInfo(path).fileName()));
        return;
    }

    const std::vector<std::string> paths = controllerPaths(queue);
    if (controller.playlistEquals(paths))
        controller.playIndex(i);
    else
        controller.setPlaylist(paths, i);
    if (fromOtherList)
        queueList.showSongs(queue);
    queueList.markPicked(i);
}

void TransportFlow::playWithGivenReference(const QString& path, double hz)
{
    manualReferenceSong = path;
    controller.selectSongWithHz(path.toStdString(), hz);
}

void TransportFlow::playIgnoringMeasurement(const QString& path)
{
    manualReferenceSong.clear();
    controller.selectSongIgnored(path.toStdString());
}

void TransportFlow::setPlayQueue(const QStringList& paths, int start)
{
    manualReferenceSong.clear();
    queue = paths;
    queueIsSaved = false;
    controller.setPlaylist(controllerPaths(queue), start);
    queueList.showSongs(queue);
}

void TransportFlow::playUserList(const QStringList& paths, int index)
{
    if (paths.isEmpty())
        return;
    const int count = int(paths.size());
    unplayableSkip.userPicked(); // a double-click on the song
    setPlayQueue(paths, std::clamp(index, 0, count - 1));
    status.showNotice(utf8("🎧 歌单已载入播放队列（%1 首）").arg(count));
}

void TransportFlow::reorderQueue(const QStringList& order)
{
    if (order == queue)
        return; // dropped where it was
    queue = order;
    // The playing song goes on; the controller finds its new index.
    controller.syncPlaylist(controllerPaths(queue));
    // A user playlist played as the queue is reordered for this playing only.
    if (queueIsSaved)
        library.setQueueOrder(queue);
    queueList.showSongs(queue);
    status.showNotice(utf8("✅ 播放队列已重排（%1 首）").arg(order.size()));
}

void TransportFlow::playQueueRow(QListWidgetItem* item)
{
    if (!item)
        return;
    const int row = queueList.row(item);
    if (row < 0 || row >= queue.size())
        return;
    unplayableSkip.userPicked();
    manualReferenceSong.clear();
    const std::vector<std::string> paths = controllerPaths(queue);
    if (controller.playlistEquals(paths))
        controller.playIndex(row);
    else
        controller.setPlaylist(paths, row);
}

void TransportFlow::followSavedQueue()
{
    // A song added, removed, the queue cleared or replaced, the library changed.
    queue = library.queue();
    queueIsSaved = true;
    controller.syncPlaylist(controllerPaths(queue));
    queueList.showSongs(queue);
}

void TransportFlow::togglePlay()
{
    const DisplayState now = controller.state();
    if (now.state == PlayState::Error && now.songUnplayable && !now.path.empty()) {
        // The listening stopped on a song that cannot be played: the same file would only
        // fail again, so play goes on with the next playable song.
        stepInQueue(1);
        return;
    }
    if (now.path.empty() && !queue.isEmpty()) {
        // Nothing loaded (the program has just started): the saved queue plays.
        unplayableSkip.userStepped(1);
        manualReferenceSong.clear();
        controller.setPlaylist(controllerPaths(queue), 0);
        return;
    }
    controller.togglePlayPause();
}

void TransportFlow::stepInQueue(int step)
{
    unplayableSkip.userStepped(step, controller.state().path);
    manualReferenceSong.clear();
    const std::vector<std::string> paths = controllerPaths(queue);
    if (queue.isEmpty() || controller.playlistEquals(paths)) {
        if (step < 0)
            controller.playPrev();
        else
            controller.playNext();
        return;
    }
    // The controller plays no list (nothing loaded yet, or a single song): the queue
    // becomes its list, from the neighbour of the song shown when it is queued, else
    // from the queue's first (next) or last (previous) song.
    const int count = int(queue.size());
    const int at = int(queue.indexOf(QString::fromStdString(controller.state().path)));
    const int target = at >= 0 ? (at + step + count) % count : (step < 0 ? count - 1 : 0);
    controller.setPlaylist(paths, target);
}

void TransportFlow::onModeCycle()
{
    switch (controller.state().mode) {
    case PlayMode::Sequential:
        controller.setMode(PlayMode::RepeatOne);
        break;
    case PlayMode::RepeatOne:
        controller.setMode(PlayMode::Shuffle);
        break;
    case PlayMode::Shuffle:
        controller.setMode(PlayMode::Sequential);
        break;
    default:
        break; // an unknown mode is left alone
    }
}

void TransportFlow::saveTo(const QString& format, int bitrate)
{
    lastSaveExt = detail::saveExtensionFor(format, QString::fromStdString(controller.state().path));
    QDir().mkpath(saveDir); // a folder that cannot be made shows up as the save's failed write
    controller.requestSaveAs(saveDir.toStdString(), lastSaveExt.toStdString(), bitrate);
}

void TransportFlow::openSaveDir()
{
    QDir().mkpath(saveDir);
    QDesktopServices::openUrl(QUrl::fromLocalFile(saveDir));
}

void TransportFlow::showSong(const DisplayState& state)
{
    status.setSongName(songLine(state));
    queueList.markPlaying(QString::fromStdString(state.path), state.index, state.playlistSize);
}

void TransportFlow::showPlayback(const DisplayState& state)
{
    showStatus(state);
    goOnAfterFailure(state);
    showOnPlayerBar(state);
}

QString TransportFlow::songLine(const DisplayState& state) const
{
    const QString name = QFileInfo(QString::fromStdString(state.path)).fileName();
    if (name.isEmpty())
        return utf8("未选择歌曲");
    // One arg call for all values: a "%2" in a file name is shown as it is, never
    // replaced by the next value.
    if (state.playlistSize == 1)
        return utf8("%1（单曲 · 播放队列 %2 首不变）").arg(name, QString::number(queue.size()));
    // An index outside the controller's list is "not in the list": the name alone.
    if (state.playlistSize >= 2 && state.index >= 0 && state.index < state.playlistSize)
        return utf8("%1（%2/%3）").arg(name, QString::number(state.index + 1), QString::number(state.playlistSize));
    return name;
}

void TransportFlow::showStatus(const DisplayState& state)
{
    const QString message = QString::fromStdString(state.message);
    const PlayState playState = state.state;
    if (playState == PlayState::Error) {
        status.setErrorStatus(message);
        return;
    }
    // Unshifted playback is what the sink plays, whatever shift the measurement's text
    // names; the reference is the one the song would be re-tuned from.
    const bool heard = playState == PlayState::Playing || playState == PlayState::Paused;
    if (!state.originalMode || !heard || !(state.refHz > 0)) {
        status.setStatus(message);
        return;
    }
    const bool manual = !manualReferenceSong.isEmpty() && manualReferenceSong == QString::fromStdString(state.path);
    const std::string hz = cformat("%.1f", state.refHz);
    status.setStatus(QString::fromStdString(cformat(manual ? kUnshiftedManual : kUnshiftedMeasured, hz.c_str())));
}

void TransportFlow::goOnAfterFailure(const DisplayState& state)
{
    const PlayState playState = state.state;
    const UnplayableSongSkip::Action action = unplayableSkip.onSnapshot(
        state.path, playState == PlayState::Playing, state.position, playState == PlayState::Error && state.songUnplayable,
        state.playlistSize);
    if (action != UnplayableSongSkip::Action::GoOn)
        return;
    failedSong = QString::fromStdString(state.path);
    goOnTimer->start();
}

void TransportFlow::goOnPastFailedSong()
{
    // Only while the failed song is still what the controller shows: the user may have
    // picked another meanwhile.
    const DisplayState now = controller.state();
    if (now.state != PlayState::Error || QString::fromStdString(now.path) != failedSong)
        return;
    if (unplayableSkip.step() < 0)
        controller.playPrev();
    else
        controller.playNext();
}

void TransportFlow::showOnPlayerBar(const DisplayState& state)
{
    const QString path = QString::fromStdString(state.path);
    // Paused shows the play button too: "⏸ 暂停" only while the song plays.
    playerBar.setPlayingState(state.state == PlayState::Playing);
    playerBar.setModeState(state.originalMode);
    // A song that failed to play has nothing to save or seek in.
    playerBar.setHasSong(state.state != PlayState::Stopped && state.state != PlayState::Error && !path.isEmpty());
    playerBar.setSourceExt(path);
    playerBar.setProgress(state.position, state.duration);
    switch (state.mode) {
    case PlayMode::Sequential:
        playerBar.setPlayModeText(utf8("🔁 顺序"));
        break;
    case PlayMode::RepeatOne:
        playerBar.setPlayModeText(utf8("🔂 单曲"));
        break;
    default:
        playerBar.setPlayModeText(utf8("🔀 随机"));
        break;
    }
}

} // namespace aurel

namespace aurel::detail {

QString saveExtensionFor(const QString& format, const QString& loadedPath)
{
    // A "same as the source" save keeps one of the save formats; anything else becomes WAV.
    if (format != utf8(kSameFormatChoice))
        return format;
    QString ext = format;
    const qsizetype dot = loadedPath.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        ext = loadedPath.mid(dot).toLower();
    const bool kept = std::any_of(kSaveFormats.begin(), kSaveFormats.end(),
                                  [&ext](const char* saved) { return ext == QLatin1String(saved); });
    return kept ? ext : QString::fromLatin1(kFallbackSaveFormat);
}

} // namespace aurel::detail
