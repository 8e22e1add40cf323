#pragma once

#include "core/lyrics/OnlineLyrics.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

class QNetworkReply;

namespace aurel {

// Offers the current song's local lyrics to the public lyrics library when the library
// lacks them, without widgets: a probe asks the service; the first time, the user is
// asked whether sharing is wanted (questionNeeded, answered through answer()); then
// the LRC text is uploaded with the song's name, its duration and the device code.
// Nothing is uploaded before the user has agreed, nothing while sharing is off, and at
// most 20 uploads a computer and day, counting the offers still on their way. A song is
// offered until it has been shared, refused by the service's own limit, or declined;
// then its ".probe" marker keeps it from being offered again.
//
// One offer at a time: a song change while a probe or the question is pending offers
// nothing (the next song change of that song offers again), and a song whose upload is
// on its way is not offered a second time. A question that is never answered (the
// window closed over it) keeps its offer pending for the rest of the run. Without a
// lyrics service (an empty "lyricsBase") nothing is sent.
//
// Owned by the Application. GUI thread only: offer, answer and the reply handlers; the
// signals are emitted there.
class LyricsOffers : public QObject {
    Q_OBJECT

public:
    explicit LyricsOffers(QObject* parent = nullptr);
    ~LyricsOffers() override;

    // The song at `path` has played for a while with these local lyrics (LRC text).
    void offer(const QString& path, const QString& lrcText);
    // The user's answer to questionNeeded for the offer of `key`: share or not. Nothing
    // for a key that was not asked about.
    void answer(const QString& key, bool share);

signals:
    // The user is to be asked, the first time, whether the lyrics of the song titled
    // `title` may be shared; the answer goes to answer(key, …). Emitted from the event
    // loop, never from inside a reply's signal, so a receiver may run a modal question.
    void questionNeeded(const QString& key, const QString& title);
    // A message for the status line (a shared upload).
    void statusChanged(const QString& text);
    // The user's answer switched lyric sharing on or off ("lyricContrib", already
    // stored): the settings page's switch shows it.
    void sharingSwitched(bool on);

private:
    struct Offer {
        lyrics::ServiceSong song;
        QString folder; // the lyrics cache folder, where the marker goes
        QString key;
        QString lrcText;
    };

    void onProbeReply(QNetworkReply* reply, const Offer& offer);
    // After a probe that found the song missing: asks the first time, else uploads.
    void askOrUpload(const Offer& offer);
    void upload(const Offer& offer);
    void onUploadReply(QNetworkReply* reply, const Offer& offer);
    // The offer of `key` is over: another may start, and it no longer counts.
    void finish(const QString& key);

    // The key of the offer between its probe and its upload (or its end); empty when
    // none.
    QString pendingKey;
    // Keys of the offers from their probe to their upload's reply: they count against
    // the daily limit before the service has answered.
    QSet<QString> inFlight;
    // The offers whose question is out, by key.
    QHash<QString, Offer> asking;
};

} // namespace aurel
