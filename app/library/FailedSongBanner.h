#pragma once

#include <QLabel>
#include <QString>
#include <QStringList>

class QMouseEvent;

namespace aurel {

// The orange banner above the library's tabs that names the failed-song list ("疑难曲目"):
// the count, a tool tip with every listed song and the reason its last re-measurement
// failed, and a menu on a press (any button) that asks for a full re-measurement of all
// of them, a hand-typed reference pitch for one, or unshifted playback of one. Hidden
// while the list is empty; a press then opens nothing.
//
// It shows the list it is given and only asks: the requests are emitted after the menu
// has closed, and the receivers (the window) change the list. GUI thread only.
class FailedSongBanner : public QLabel {
    Q_OBJECT

public:
    explicit FailedSongBanner(QWidget* parent = nullptr);

    // Shows these songs (in order) and the reasons recorded for them now.
    void showSongs(const QStringList& songs);

signals:
    void retryAllRequested();
    void manualHzRequested(const QString& path);
    void ignoreRequested(const QString& path);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void showMenu();

    QStringList shown;
};

} // namespace aurel
