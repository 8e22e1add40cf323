#pragma once

#include <QObject>
#include <QString>

#include <cstddef>
#include <memory>

namespace aurel {

class LanServer;
class LanShareService;
struct LibraryStores;
class LyricsOffers;
class LyricsSource;
class NoticeChannel;
class DecodabilityCheck;
class PlayerController;
class RetryPass;
class SingleInstance;
class StartSweep;
class Updater;

namespace plist {
class Store;
}

// The program's services, without widgets: the one owner of everything that runs
// whether or not a window shows it. The program makes one (app/Startup.cpp), then the
// window with it; tests make one of their own for each window (no service is a
// process-wide object). The window and its flows use the services through the
// accessors below and never outlive them.
//
// Every service, who makes it, who stops it, and which thread may call it:
//
//   single instance  claimed by the constructor, before anything else is made; a
//                    duplicate (another player of this user runs) makes nothing more
//                    and start() starts nothing. Closed by the destructor. GUI thread.
//   library stores   LibraryStores: the library and the queue, the failed-song list
//                    and the playlists, made by the constructor (the playlists read at
//                    once, the others by the library panel when it is built); stop()
//                    writes what the disk refused so far (the window's quit asks about
//                    it first), and the destructor lets them go, after the views that
//                    show them. GUI thread.
//   controller       the player controller, with the measurement cache and the failure
//                    list it owns and writes: made by the constructor (its callbacks
//                    are the window's to set before the first playback), stopped by
//                    stop() within the engine's own bound (ControllerCore::shutdown).
//                    GUI thread; its snapshots reach the GUI thread. Its cache keeps a
//                    measurement of every song the lists hold: this object tells it how
//                    many they hold (keptSongs) when it is made and whenever the
//                    library, the queue or a playlist may have grown.
//   LAN server       made by the constructor on the ports ShareListen reads, started
//                    and stopped by the share controls (shareService()), closed by
//                    stop() after the share service: its sockets close and its threads
//                    are joined. GUI thread; its log lines come from its threads.
//   share service    LanShareService over the LAN server: made by the constructor,
//                    stopped by stop() first of the LAN's parts. GUI thread.
//   updater          made by the constructor, checked and driven by the window's
//                    update flow, destroyed by stop() (a reply in flight is dropped).
//                    GUI thread.
//   notice channel   made by the constructor, opened by start(), closed by stop().
//                    GUI thread.
//   lyrics source    LyricsSource, the current song's lyrics (local, cached, online):
//                    made by the constructor, driven by the window's lyrics flow,
//                    destroyed by stop() (a request in flight is dropped). GUI thread.
//   lyrics offers    LyricsOffers, the offers of local lyrics to the public library:
//                    made by the constructor, driven and asked through the window's
//                    lyrics flow, destroyed by stop(). GUI thread.
//   start sweep      what killed saves and batches of earlier runs left (see
//                    sweepStaleSaveFiles), removed on StartSweep's own thread: made by
//                    the constructor, started by start(), asked to stop and joined by
//                    stop() within StartSweep::kStopBound (one blocked on a folder that
//                    does not answer is kept running, see StartSweep). The sweep's
//                    thread touches only its own list of folders.
//   retry pass       RetryPass, the failed-song list's re-measurement passes on a thread
//                    it owns: made by the constructor, started by the window's
//                    failed-songs flow, stopped by stop() after the decodability check,
//                    within RetryPass::kStopBound (a song that outlasts it leaves its thread
//                    with the keeper of such threads; it reports to nobody). GUI thread.
//   decodability     DecodabilityCheck, whether a file gives sound at all, checked on a
//                    thread it owns for the window's failed-songs flow: made by the
//                    constructor, asked by the flow, stopped by stop() first of all
//                    within DecodabilityCheck::kStopBound (a check that outlasts it
//                    leaves its thread with the keeper; it answers nobody). GUI thread.
//   usage report     sent once, kHeartbeatDelayMs after start(); nothing after stop().
//
// start() starts, in this order, the start sweep, the usage report's timer and the
// notice channel. stop() stops everything in the reverse order of its making, each
// within its bound: decodability check, retry pass, start sweep, lyrics offers, lyrics
// source, notice channel, updater, share service, LAN server, controller, library
// stores. Both run on the GUI thread; stop() runs once (later calls find nothing to do),
// and the destructor calls it.
class Application : public QObject {
    Q_OBJECT

public:
    enum class InstanceRule {
        Guarded,   // the program: one per user, a later start shows this one
        Unguarded, // screenshot probes and tests: never a duplicate, never answers
    };

    // The usage report goes out this long after start().
    static constexpr int kHeartbeatDelayMs = 800;

    // Where the player bar's saves go and what the start sweep clears first: ~/Music.
    static QString saveFolder();

    explicit Application(InstanceRule rule = InstanceRule::Guarded, QObject* parent = nullptr);
    // The same over a measurement cache that keeps at least `measurementFloor` entries
    // however few songs the lists hold (tests: a library past it need not be 20 000 songs).
    Application(InstanceRule rule, size_t measurementFloor, QObject* parent = nullptr);
    ~Application() override;

    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Another instance of the player runs: it has been asked to come to the front, and
    // this object holds no service (the accessors below must not be called).
    bool isDuplicate() const;

    // Starts what runs by itself; nothing for a duplicate, nothing a second time, and
    // nothing after stop().
    void start();
    // Stops every service in the reverse order; see above.
    void stop();

    LibraryStores& library();
    plist::Store& playlists();
    PlayerController& controller();
    LanServer& lanServer();
    LanShareService& shareService();
    Updater& updater();
    NoticeChannel& notices();
    LyricsSource& lyrics();
    LyricsOffers& lyricsOffers();
    RetryPass& retryPass();
    DecodabilityCheck& decodabilityCheck();

    // The songs the lists hold: the library, the queue and every playlist, a song counted
    // once for each list that holds it (an upper bound of the distinct songs, found
    // without looking at a song). GUI thread.
    size_t keptSongs() const;

signals:
    // A later start of the player asked this one to come to the front. GUI thread.
    void activationRequested();

private:
    bool claimSingleInstance(InstanceRule rule);
    // Tells the controller how many songs the lists hold now.
    void tellKeptSongs();

    // Null when unguarded, or when no socket could be listened on.
    SingleInstance* singleInstance = nullptr;
    bool duplicate = false;
    bool started = false;
    bool stopped = false;

    // In the order of their making; stop() destroys them from the last to the first.
    std::unique_ptr<LibraryStores> stores;
    std::unique_ptr<PlayerController> playerController;
    std::unique_ptr<LanServer> lan;
    std::unique_ptr<LanShareService> share;
    std::unique_ptr<Updater> updateService;
    std::unique_ptr<NoticeChannel> noticeChannel;
    std::unique_ptr<LyricsSource> lyricsSource;
    std::unique_ptr<LyricsOffers> offers;
    std::unique_ptr<StartSweep> sweep;
    std::unique_ptr<RetryPass> retry;
    std::unique_ptr<DecodabilityCheck> decodability;
};

} // namespace aurel
