#pragma once

#include <QObject>

#include <memory>

class QIcon;
class QMenu;
class QString;

namespace aurel {

// The program's icon in the desktop's notification area (the system tray): shown with
// a tool tip and a context menu, a one-line notification (balloon) beside it, and a
// signal when the user clicks it to get the window back.
//
// On Linux this is QSystemTrayIcon: a StatusNotifierItem over D-Bus on current
// desktops, the XEmbed tray on older ones. Many desktops have neither (GNOME without
// its extension, bare X servers, offscreen runs); available() is then false and the
// window lives without a tray icon. Tests hand the window a fake.
//
// GUI thread only. The menu stays the caller's; it must outlive the shown icon.
class TrayHost : public QObject {
    Q_OBJECT

public:
    ~TrayHost() override = default;

    // Whether the desktop has a notification area to put an icon in.
    virtual bool available() const = 0;
    // Puts the icon in the notification area, `menu` opening on its context click.
    // True when the icon is there; false without a notification area.
    virtual bool show(const QIcon& icon, QMenu* menu) = 0;
    // The text shown while the pointer rests on the icon.
    virtual void setToolTip(const QString& text) = 0;
    // A passing notification with the information icon, from the tray icon. Nothing
    // while the icon is not shown.
    virtual void showBalloon(const QString& title, const QString& text) = 0;
    // Takes the icon out of the notification area; safe when it is not there.
    virtual void hide() = 0;

    static std::unique_ptr<TrayHost> create();

signals:
    // The user clicked or double-clicked the icon (the context click opens the menu
    // instead).
    void activated();

protected:
    TrayHost() = default;
};

} // namespace aurel
