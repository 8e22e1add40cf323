#pragma once

#include <QObject>

#include <memory>

class QMenu;
class QWidget;

namespace aurel {

class TrayHost;

// The main window's life in the notification area: the tray icon (the window's icon,
// the tool tip programTitle(), "奥瑞播放器 v2.1.7" for 2.1.7, a menu with "显示主窗口"
// and "退出"), the question asked when the window is closed while the icon exists, and
// the one-time balloon that says the player still runs after the window went to the
// tray.
//
// While the icon exists the program does not end when its last window closes: the
// window sits hidden in the tray, and closing any other top-level window meanwhile
// must not end the program. Only the window's quit path ends it then. Without an icon
// Qt's usual rule holds again.
//
// GUI thread only. It never hides, shows or closes the window itself: it asks, and
// the window acts on the answer and on the two requests below.
class WindowTray : public QObject {
    Q_OBJECT

public:
    enum class CloseAnswer {
        ToTray, // "收入托盘": hide the window, keep playing
        Quit,   // "直接退出"
        Stay,   // "取消", or the box closed another way
    };

    // The menu is a child of `window`.
    WindowTray(std::unique_ptr<TrayHost> host, QWidget* window);
    ~WindowTray() override;

    // Puts the icon in the notification area when the desktop has one; builds the menu
    // as long as the desktop has one. True when the icon is there.
    bool setUp();
    // The icon is in the notification area.
    bool present() const { return iconShown; }
    // Takes the icon away (safe at any time); the program ends again with its last
    // window.
    void remove();

    // The window has just gone to the tray: the first time for this user, a balloon
    // from the icon says that the player still runs and how to get the window back.
    // The "already shown" flag is kept in the settings.
    void tellStillRunning();

    // The modal close question over the window.
    static CloseAnswer askOnClose(QWidget* window);

    // The settings key of the balloon's "already shown" flag.
    static constexpr const char* kBalloonShownKey = "trayBalloonShown";

signals:
    // The icon was clicked or "显示主窗口" chosen: the window comes to the front.
    void showWindowRequested();
    // "退出" was chosen: the program ends.
    void quitRequested();

private:
    std::unique_ptr<TrayHost> host;
    QWidget* window;
    QMenu* menu = nullptr;
    bool iconShown = false;
};

} // namespace aurel
