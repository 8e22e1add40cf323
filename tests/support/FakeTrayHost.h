#pragma once

#include "platform/ui/TrayHost.h"

#include <QIcon>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QString>

namespace aurel::test {

// A notification area for widget tests: it records what the window puts there (icon,
// tool tip, menu, balloons) and lets the test click the icon. `hasArea` false plays a
// desktop without one. Read its fields from the test while the window owns it.
class FakeTrayHost final : public TrayHost {
public:
    struct Balloon {
        QString title;
        QString text;
    };

    explicit FakeTrayHost(bool area = true) : hasArea(area) {}

    bool available() const override { return hasArea; }
    bool show(const QIcon& shownIcon, QMenu* shownMenu) override
    {
        if (!hasArea)
            return false;
        icon = shownIcon;
        menu = shownMenu;
        shown = true;
        return true;
    }
    void setToolTip(const QString& text) override { toolTip = text; }
    void showBalloon(const QString& title, const QString& text) override
    {
        if (shown)
            balloons.append({title, text});
    }
    void hide() override { shown = false; }

    // A click on the icon, as the desktop reports it.
    void click() { emit activated(); }

    bool hasArea;
    bool shown = false;
    QIcon icon;
    QPointer<QMenu> menu;
    QString toolTip;
    QList<Balloon> balloons;
};

} // namespace aurel::test
