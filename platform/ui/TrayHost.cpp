/*
 * Implements the tray interface on one QSystemTrayIcon that lives as long as the host: calls go
 * down to it, and its clicks come back up as activated().
 */
#include "platform/ui/TrayHost.h"

#include <QIcon>
#include <QMenu>
#include <QString>
#include <QSystemTrayIcon>

namespace aurel {

namespace {

class SystemTrayHost final : public TrayHost {
public:
    SystemTrayHost()
    {
        // Other reasons, such as Context and MiddleClick, emit nothing, so opening the menu does
        // not also count as a click.
        QObject::connect(&icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                emit activated();
        });
    }

    bool available() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }

    bool show(const QIcon& image, QMenu* menu) override
    {
        // Asked again on each call, so a show() that failed can succeed later, once a tray has
        // appeared.
        if (!available())
            return false;
        icon.setIcon(image);
        icon.setContextMenu(menu);
        icon.show();
        return icon.isVisible();
    }

    void setToolTip(const QString& text) override { icon.setToolTip(text); }

    void showBalloon(const QString& title, const QString& text) override
    {
        if (icon.isVisible())
            icon.showMessage(title, text, QSystemTrayIcon::Information);
    }

    void hide() override { icon.hide(); }

private:
    QSystemTrayIcon icon;
};

} // namespace

std::unique_ptr<TrayHost> TrayHost::create()
{
    return std::make_unique<SystemTrayHost>();
}

} // namespace aurel
