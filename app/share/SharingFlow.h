#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace aurel {

class Application;
class LanServer;
class LanShareService;
class LibraryPanel;
class SettingsPanel;
class ShareBar;

namespace plist {
class Store;
}

// The window's LAN sharing: the share bar over the services' share service, the
// settings page's sharing controls (start and stop, the shared folder, the log), the
// catalogue the server offers to phones (the library and every user playlist, kept in
// step whichever view changed them), and the start of sharing when the window opens.
//
// Made by the window with its services, in three steps that follow the window's own
// construction: makeShareBar while the header is built, connectViews once the library
// panel and the settings page exist, start at the end of the window's construction.
//
// GUI thread only. A child of the window; the services outlive it. The server's log
// lines come from its threads too and reach the flow queued then; the share bar may go
// before the flow (the window deletes it before the services stop), and a line that
// comes after it has gone refreshes nothing.
class SharingFlow : public QObject {
    Q_OBJECT

public:
    // `window` is the parent of the flow and of its message boxes.
    SharingFlow(Application& services, QWidget* window);

    // The share bar, for the header's row below it; its counts come from the library
    // panel once connectViews has run (0 songs before).
    ShareBar* makeShareBar(QWidget* parent);
    // Hands the catalogue to the server and connects the settings page's sharing
    // controls, the server's log and the catalogue's sources.
    void connectViews(LibraryPanel& library, SettingsPanel& settings);
    // At start: the shared folder (the stored one, else Music, else home) and the
    // automatic start of the service; a port held by another program is told on the
    // bar and in the log, and the bar's button tries again.
    void start();

private:
    // The library and the user playlists, as the server offers them to phones.
    void syncCatalogue();
    // The settings page asked to start (true) or stop sharing.
    void switchSharing(bool on);
    // Both switches (the bar's and the settings page's) show the service as it is now:
    // they always agree, whichever of them, or the server itself, changed it.
    void showRunning();
    // The settings page picked a shared folder: stored, served and shown.
    void changeShareDir(const QString& dir);

    QWidget* const window;
    LanServer& server;
    LanShareService& service;
    plist::Store& playlists;
    QPointer<ShareBar> bar;
    LibraryPanel* library = nullptr;
    SettingsPanel* settings = nullptr;
};

} // namespace aurel
