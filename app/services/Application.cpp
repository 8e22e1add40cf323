#include "app/services/Application.h"

#include "app/engine/PlayerController.h"
#include "app/services/DecodabilityCheck.h"
#include "app/services/LibraryStores.h"
#include "app/services/RetryPass.h"
#include "app/services/SingleInstance.h"
#include "app/services/StartSweep.h"
#include "app/services/lyrics/LyricsOffers.h"
#include "app/services/lyrics/LyricsSource.h"
#include "app/services/share/LanShareService.h"
#include "core/cache/MeasurementCache.h"
#include "core/config/DeveloperSwitches.h"
#include "core/lan/LanServer.h"
#include "core/online/NoticeChannel.h"
#include "core/online/Updater.h"
#include "core/online/UsageReport.h"
#include "core/playlists/Store.h"

#include "core/save/BatchOutputFolders.h"
#include "core/save/OutputFiles.h"

#include <QDir>
#include <QTimer>

#include <string>
#include <vector>

namespace aurel {

Application::Application(InstanceRule rule, QObject* parent)
    : Application(rule, MeasurementCache::kFloorEntries, parent)
{
}

Application::Application(InstanceRule rule, size_t measurementFloor, QObject* parent) : QObject(parent)
{
    // First of all: a duplicate start makes and starts nothing of its own.
    if (!claimSingleInstance(rule)) {
        duplicate = true;
        return;
    }
    stores = std::make_unique<LibraryStores>();
    playerController = PlayerController::create(measurementFloor);
    // The cache grows with the lists, so that a second start measures none of their songs
    // again: told now (the playlists are read), when the library panel reads the library
    // and the queue, and after every change that may have made a list longer.
    stores->files.setGrowthListener([this] { tellKeptSongs(); });
    connect(&stores->playlists, &plist::Store::changed, this, &Application::tellKeptSongs);
    tellKeptSongs();
    const ShareListen listen = ShareListen::from(switches());
    lan = std::make_unique<LanServer>(listen.serverOptions());
    share = std::make_unique<LanShareService>(*lan, listen);
    updateService = std::make_unique<Updater>();
    noticeChannel = std::make_unique<NoticeChannel>();
    lyricsSource = std::make_unique<LyricsSource>();
    offers = std::make_unique<LyricsOffers>();
    sweep = std::make_unique<StartSweep>();
    retry = std::make_unique<RetryPass>();
    decodability = std::make_unique<DecodabilityCheck>();
}

Application::~Application()
{
    stop();
}

bool Application::claimSingleInstance(InstanceRule rule)
{
    if (rule == InstanceRule::Unguarded)
        return true;
    auto guard = std::make_unique<SingleInstance>(this);
    if (!guard->claim())
        return false;
    // No socket could be listened on: this process runs as a first instance without a
    // guard, and later starts will too.
    if (!guard->guarding())
        return true;
    singleInstance = guard.release();
    connect(singleInstance, &SingleInstance::activationRequested, this, &Application::activationRequested);
    return true;
}

size_t Application::keptSongs() const
{
    if (!stores)
        return 0;
    size_t count = size_t(stores->files.library().size()) + size_t(stores->files.queue().size());
    for (const plist::UserList& list : stores->playlists.lists)
        count += size_t(list.songs.size());
    return count;
}

void Application::tellKeptSongs()
{
    if (playerController)
        playerController->keepMeasurementsFor(keptSongs());
}

QString Application::saveFolder()
{
    return QDir::homePath() + QStringLiteral("/Music");
}

bool Application::isDuplicate() const
{
    return duplicate;
}

void Application::start()
{
    if (duplicate || started || stopped)
        return;
    started = true;
    // What killed saves and batches of earlier runs left in the save folder, the
    // batches' output folders and the private temporary folder goes; on a thread of its
    // own, as a folder may be slow to list.
    const QString saves = saveFolder();
    std::vector<std::string> outputFolders{saves.toStdString()};
    for (const QString& folder : rememberedBatchOutputFolders())
        if (folder != saves)
            outputFolders.push_back(folder.toStdString());
    sweep->start([folders = std::move(outputFolders)](std::stop_token stop) { sweepStaleSaveFiles(folders, stop); });
    // The timer is this object's: a stop before it fires sends nothing.
    QTimer::singleShot(kHeartbeatDelayMs, Qt::PreciseTimer, this, [this] {
        if (!stopped)
            usage::heartbeatReport();
    });
    noticeChannel->start();
}

void Application::stop()
{
    if (stopped)
        return;
    stopped = true;
    // The reverse of the making. A decodability check answers nobody (see
    // DecodabilityCheck for one that outlives its bound); a re-measurement pass takes no
    // further song and reports nothing (see RetryPass for a song that outlives its bound);
    // the start sweep is asked to stop and waited for (see StartSweep for one that
    // outlives its bound); the lyrics requests, the notice stream and the update replies
    // are dropped (their objects go); the share service goes before the server it runs
    // on, which stops serving, closes its sockets and joins its threads; the controller
    // stops its workers within its own bound and writes the measurement cache.
    if (decodability)
        decodability->stop();
    if (retry)
        retry->stop();
    if (sweep)
        sweep->stop();
    offers.reset();
    lyricsSource.reset();
    noticeChannel.reset();
    updateService.reset();
    share.reset();
    lan.reset();
    playerController.reset();
    // Changes of the lists that the disk refused so far get a last chance; what is still
    // refused is said on standard error, as no window is left to show it.
    if (stores) {
        stores->files.writePending();
        stores->playlists.writePending();
    }
}

LibraryStores& Application::library()
{
    Q_ASSERT(stores);
    return *stores;
}

plist::Store& Application::playlists()
{
    Q_ASSERT(stores);
    return stores->playlists;
}

PlayerController& Application::controller()
{
    Q_ASSERT(playerController);
    return *playerController;
}

LanServer& Application::lanServer()
{
    Q_ASSERT(lan);
    return *lan;
}

LanShareService& Application::shareService()
{
    Q_ASSERT(share);
    return *share;
}

Updater& Application::updater()
{
    Q_ASSERT(updateService);
    return *updateService;
}

NoticeChannel& Application::notices()
{
    Q_ASSERT(noticeChannel);
    return *noticeChannel;
}

LyricsSource& Application::lyrics()
{
    Q_ASSERT(lyricsSource);
    return *lyricsSource;
}

RetryPass& Application::retryPass()
{
    Q_ASSERT(retry);
    return *retry;
}

DecodabilityCheck& Application::decodabilityCheck()
{
    Q_ASSERT(decodability);
    return *decodability;
}

LyricsOffers& Application::lyricsOffers()
{
    Q_ASSERT(offers);
    return *offers;
}

} // namespace aurel
