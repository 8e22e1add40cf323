#include "app/share/SharingFlow.h"

#include "app/library/LibraryPanel.h"
#include "app/services/Application.h"
#include "app/services/share/LanShareService.h"
#include "app/services/share/ShareFolder.h"
#include "app/settings/SettingsPanel.h"
#include "app/share/ShareBar.h"
#include "core/lan/CatalogueDocuments.h"
#include "core/lan/LanServer.h"
#include "core/playlists/Store.h"
#include "core/text/Utf8Text.h"
#include "platform/settings/Settings.h"

#include <QMessageBox>
#include <QWidget>

namespace aurel {

SharingFlow::SharingFlow(Application& services, QWidget* parentWindow)
    : QObject(parentWindow)
    , window(parentWindow)
    , server(services.lanServer())
    , service(services.shareService())
    , playlists(services.playlists())
{
}

ShareBar* SharingFlow::makeShareBar(QWidget* parent)
{
    bar = new ShareBar(
        service,
        [this] {
            return ShareBar::CatalogueCounts{int(library ? library->allFiles().size() : 0), int(playlists.lists.size())};
        },
        parent);
    bar->setObjectName(QStringLiteral("shareBar"));
    return bar;
}

void SharingFlow::connectViews(LibraryPanel& libraryPanel, SettingsPanel& settingsPanel)
{
    library = &libraryPanel;
    settings = &settingsPanel;
    syncCatalogue();
    // The catalogue follows the library and every user playlist, whichever view
    // changed them.
    connect(library, &LibraryPanel::libraryChanged, this, &SharingFlow::syncCatalogue);
    connect(&playlists, &plist::Store::changed, this, &SharingFlow::syncCatalogue);

    connect(settings, &SettingsPanel::shareToggleRequested, this, &SharingFlow::switchSharing);
    connect(settings, &SettingsPanel::shareDirChanged, this, &SharingFlow::changeShareDir);
    // The bar has shown its own outcome (a failed start says why): only the page follows.
    connect(bar, &ShareBar::runningChanged, settings, &SettingsPanel::setShareRunning);
    // Lines come from the server's threads as well (queued then); a line may quote a
    // name that a phone chose, which the page shows as plain text. A line may tell of
    // a service that stopped by itself, so both switches look again.
    connect(&server, &LanServer::logMessage, this, [this](const QString& line) {
        settings->appendShareLog(line);
        showRunning();
    });
}

void SharingFlow::start()
{
    const QString dir = initialShareDir();
    server.setSharedFolder(dir);
    settings->setShareDirText(dir);
    bar->autoStart();
}

void SharingFlow::syncCatalogue()
{
    syncShareCatalog(server, library->allFiles(), playlists.lists);
    if (bar)
        bar->refresh(); // the bar counts the songs and playlists
}

void SharingFlow::switchSharing(bool on)
{
    if (!on) {
        service.stop();
    } else if (!service.start(kShareHttpPort, kShareDiscoveryPort)) {
        QMessageBox::warning(window, utf8("共享"), utf8("收歌服务启动失败（8000 端口被占用？）"));
    }
    showRunning();
}

void SharingFlow::showRunning()
{
    // A line still queued while the window is destroyed finds the bar gone.
    settings->setShareRunning(service.isRunning());
    if (bar)
        bar->refresh();
}

void SharingFlow::changeShareDir(const QString& dir)
{
    openSettings()->setValue(QStringLiteral("shareDir"), dir);
    server.setSharedFolder(dir);
    syncCatalogue();
    if (service.isRunning())
        QMessageBox::information(window, utf8("共享"), utf8("共享目录已更新，手机端刷新即可看到新歌曲"));
}

} // namespace aurel
