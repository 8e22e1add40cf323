#pragma once

#include <QObject>
#include <QString>

class QJsonArray;
class QPushButton;
class QWidget;

namespace aurel {

class Application;
class NoticeCard;
class NoticeChannel;
class UpdateFlow;

// The window's side of the maker's online services: the update check (silent
// kUpdateCheckDelayMs after start, and the header's update button, through UpdateFlow
// over the services' updater), the web-site button (enabled only when a site is set)
// and the server notices of the services' notice channel, shown one at a time in the
// window's notice card. Where the card stands is the window's: it places the card when
// the window's size changes (MainWindow::resizeEvent), and the flow when a notice
// shows.
//
// Made by the window with its services once the header's buttons and the card exist.
// GUI thread only; a child of the window. The services outlive it.
class OnlineFlow : public QObject {
    Q_OBJECT

public:
    static constexpr int kUpdateCheckDelayMs = 4000;

    // `window` is the parent of the flow and of the update flow's boxes.
    OnlineFlow(Application& services, QPushButton* updateButton, QPushButton* webButton, NoticeCard* card,
               QWidget* window);

signals:
    // The verified installer has been handed over: the program should end now.
    void quitRequested();

private:
    // Shows the first notice of an offer that is not among the seen ones (or may come
    // again); nothing while the card shows one.
    void handleNotices(const QJsonArray& offered);
    // The user closed the card or asked for its link: the notice is not shown again, and
    // its link opens when it is a web address.
    void markNotice(const QString& id, bool opened);
    void openWebSite();

    NoticeCard* const card;
    // The update button's states, questions and the installer hand-over.
    UpdateFlow* updateFlow = nullptr;
};

} // namespace aurel
