/*
 * Connects the main window to a tray icon held by a TrayHost. setUp() builds the menu and shows
 * the icon; the result is kept in iconShown, which remove() and tellStillRunning() check first, so
 * both do nothing until setUp() has succeeded. Clicks and menu choices are passed on as signals.
 * askOnClose() is static and uses none of this state.
 */
#include "app/shell/WindowTray.h"

#include "app/shell/DarkDialogs.h"
#include "app/shell/ProgramTitle.h"
#include "app/shell/Theme.h"
#include "core/text/Utf8Text.h"
#include "platform/settings/Settings.h"
#include "platform/ui/TrayHost.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QStyle>
#include <QWidget>

namespace aurel {

namespace {

const char* const kBalloonTitle = "奥瑞播放器还在后台运行";
const char* const kBalloonText = "双击桌面图标，或点这里的图标，都能找回窗口";
const char* const kCloseTitle = "奥瑞播放器";
const char* const kCloseQuestion = "关闭窗口后要继续在后台运行（收入托盘），还是直接退出？";

} // namespace

WindowTray::WindowTray(std::unique_ptr<TrayHost> trayHost, QWidget* owner)
    : QObject(owner)
    , host(std::move(trayHost))
    , window(owner)
{
    if (host)
        connect(host.get(), &TrayHost::activated, this, &WindowTray::showWindowRequested);
}

WindowTray::~WindowTray()
{
    // Runs before the members are destroyed, so host still exists; after an earlier remove() it
    // does nothing.
    remove();
}

bool WindowTray::setUp()
{
    if (!host || !host->available())
        return false;
    menu = new QMenu(window);
    menu->setStyleSheet(QLatin1String(theme::kMenu));
    menu->addAction(utf8("显示主窗口"), this, &WindowTray::showWindowRequested);
    menu->addAction(utf8("退出"), this, &WindowTray::quitRequested);

    // The window's own icon (the built-in app icon), or the style's generic one when
    // that could not be loaded: a tray entry without a picture cannot be clicked.
    QIcon icon = window->windowIcon();
    if (icon.isNull())
        icon = window->style()->standardIcon(QStyle::SP_ComputerIcon);
    host->setToolTip(programTitle());
    iconShown = host->show(icon, menu);
    // Changed only once the icon is there: if show() fails, the program still ends with its last
    // window.
    if (iconShown)
        QApplication::setQuitOnLastWindowClosed(false);
    return iconShown;
}

void WindowTray::remove()
{
    if (!iconShown)
        return;
    // host cannot be null here, as iconShown becomes true only through it.
    host->hide();
    iconShown = false;
    QApplication::setQuitOnLastWindowClosed(true);
}

void WindowTray::tellStillRunning()
{
    if (!iconShown)
        return;
    const auto settings = openSettings();
    if (settings->value(QLatin1String(kBalloonShownKey), false).toBool())
        return;
    settings->setValue(QLatin1String(kBalloonShownKey), true);
    host->showBalloon(utf8(kBalloonTitle), utf8(kBalloonText));
}

WindowTray::CloseAnswer WindowTray::askOnClose(QWidget* window)
{
    const int given = style::ask(window, utf8(kCloseTitle), utf8(kCloseQuestion),
                                 {{utf8("收入托盘"), QMessageBox::AcceptRole},
                                  {utf8("直接退出"), QMessageBox::DestructiveRole},
                                  {utf8("取消"), QMessageBox::RejectRole}});
    // The cases are positions in the button list above, so both must change together; 2 (取消) and
    // any other result mean Stay.
    switch (given) {
    case 0:
        return CloseAnswer::ToTray;
    case 1:
        return CloseAnswer::Quit;
    default:
        return CloseAnswer::Stay;
    }
}

} // namespace aurel
