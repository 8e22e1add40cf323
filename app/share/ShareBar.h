#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace aurel {

class ShareService;

// The share bar of the main window: one status line of the LAN service (off, or on
// with the addresses phones use and what the catalogue holds) and a checkable button
// that starts and stops it, named after what a press does ("▶ 开启收歌" while the service
// is off, "⏹ 停止收歌" while it runs). It talks to the service through ShareService and asks
// `counts` for the catalogue's size whenever it shows a running service.
//
// GUI thread only. The service must outlive the bar. The child widgets carry their
// member names as object names.
class ShareBar : public QWidget {
    Q_OBJECT

public:
    struct CatalogueCounts {
        int songs = 0; // library files
        int lists = 0; // user playlists
    };
    using CountsSource = std::function<CatalogueCounts()>;

    ShareBar(ShareService& service, CountsSource counts, QWidget* parent = nullptr);

    // The window's start: starts the service; on success the bar shows it running and
    // runningChanged(true) follows, on failure the bar says why and stays off.
    void autoStart();
    // Shows the service as it is now: the status line and the button's check.
    void refresh();

signals:
    // After every start or stop through the bar's button: whether the service runs now.
    void runningChanged(bool running);

private:
    void onButtonClicked(bool checked);
    // The button's check and text for a service that runs or does not.
    void showButton(bool running);

    ShareService& service;
    CountsSource counts;
    QLabel* barStatusLabel = nullptr;
    QPushButton* barToggleButton = nullptr;
};

} // namespace aurel
