#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace aurel {

class LyricsOffers;

// The window's side of offering local lyrics to the public lyrics library (see
// LyricsOffers, which decides what is offered, probes and uploads): the first-time
// question over the window ("共享" or "不用了"; closing the box is a no), whose answer
// goes back to the offers. A question over which the window closes answers nothing.
//
// GUI thread only; the question runs a nested event loop. The offers outlive this
// object.
class LyricsContributor : public QObject {
    Q_OBJECT

public:
    // `window` is the question's parent and this object's.
    LyricsContributor(LyricsOffers& offers, QWidget* window);
    ~LyricsContributor() override;

    // The song at `path` has played for a while with these local lyrics (LRC text).
    void offer(const QString& path, const QString& lrcText);

signals:
    // A message for the status line (a shared upload).
    void statusChanged(const QString& text);

private:
    void ask(const QString& key, const QString& title);

    LyricsOffers& offers;
    QWidget* window = nullptr;
};

} // namespace aurel
