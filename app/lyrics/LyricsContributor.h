#pragma once

#include "core/lyrics/OnlineLyrics.h"

#include <QObject>
#include <QSet>
#include <QString>

class QNetworkReply;
class QWidget;

namespace aurel {

// Offers the current song's local lyrics to the public lyrics library when the library
// lacks them: a probe asks the service, the user is asked once whether sharing is
// wanted, and the LRC text is uploaded with the song's name, its duration and the
// device code. Nothing is uploaded before the user has agreed, nothing while sharing is
// off, and at most 20 uploads a computer and day, counting the offers still on their
// way. A song is offered until it has been shared, refused by the service's own limit,
// or declined; then its ".probe" marker keeps it from being offered again.
//
// One offer at a time: a song change while a probe or the question is pending offers
// nothing (the next song change of that song offers again), and a song whose upload is
// on its way is not offered a second time. Without a lyrics service (an empty
// "lyricsBase") nothing is sent.
//
// GUI thread only: offer, the reply handlers and the question.
class LyricsContributor : public QObject {
    Q_OBJECT

public:
    // `window` is the question's parent and this object's.
    explicit LyricsContributor(QWidget* window);
    ~LyricsContributor() override;

    // The song at `path` has played for a while with these local lyrics (LRC text).
    void offer(const QString& path, const QString& lrcText);

signals:
    // A message for the status line (a shared upload).
    void statusChanged(const QString& text);

private:
    struct Offer {
        lyrics::ServiceSong song;
        QString folder; // the lyrics cache folder, where the marker goes
        QString key;
        QString lrcText;
    };

    void onProbeReply(QNetworkReply* reply, const Offer& offer);
    // After a probe that found the song missing: asks the first time, then uploads.
    void askAndUpload(const Offer& offer);
    void onUploadReply(QNetworkReply* reply, const Offer& offer);
    // The offer of `key` is over: another may start, and it no longer counts.
    void finish(const QString& key);

    QWidget* window = nullptr;
    // The key of the offer between its probe and its upload (or its end); empty when
    // none.
    QString pendingKey;
    // Keys of the offers from their probe to their upload's reply: they count against
    // the daily limit before the service has answered.
    QSet<QString> inFlight;
};

} // namespace aurel
