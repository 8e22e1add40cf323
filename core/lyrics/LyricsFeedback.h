#pragma once

// What the user tells the lyrics service about a song's lyrics: they belong to another
// song, their timing is off, or here is a correct LRC file. The report is one JSON
// object POSTed to the service's "/lyric/feedback"; a confirmed "another song" report
// drops the song's cache entries so that the next lookup asks the service again.
//
// Functions of their input plus the files they name; GUI thread (the feedback menu),
// nothing here holds state.

#include "core/lyrics/OnlineLyrics.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace aurel::lyrics {

enum class FeedbackReason {
    NotMatch, // "notmatch": the lyrics are another song's
    Timing,   // "timing": right words, wrong time tags
    Upload,   // "upload": the user hands in the correct LRC text
};

// The reason as the service names it.
QString feedbackReasonName(FeedbackReason reason);

// A chosen LRC file, read for an upload.
struct FeedbackFile {
    enum class Status {
        Ok,         // `text` holds the file's text
        Unreadable, // missing, not a regular file, or not readable
        TooLarge,   // more than kMaxFeedbackFileBytes bytes on disk
        Empty,      // nothing but white space once decoded
    };
    Status status = Status::Unreadable;
    // The decoded text, untrimmed (a leading byte-order mark is not part of it).
    QString text;
};

// Uploaded files are at most this large, counted in the file's own bytes (a GBK or
// UTF-16 file is not measured by its UTF-8 text).
constexpr qint64 kMaxFeedbackFileBytes = 65536;

// Reads a chosen file and decodes it by the rules of every lyrics file (byte-order
// marks, UTF-8, else GBK), so a file saved by an old Chinese editor reaches the service
// as the text it shows. Only regular files are opened (a FIFO would block the window).
FeedbackFile readFeedbackFile(const QString& path);

// The members every report and contribution carries: "title", "artist", "album",
// "duration" (serviceDurationSec), "reason" and "dc" (the device code).
QJsonObject feedbackObject(const ServiceSong& song, FeedbackReason reason, const QString& deviceCode);

// The compact JSON of a report; the "lrc" member only for an upload.
QByteArray feedbackBody(const ServiceSong& song, FeedbackReason reason, const QString& deviceCode,
                        const QString& lrcText);

// The service took the report: its body is a JSON object whose "ok" is true. False for
// no body, for anything that is not such an object, and for "ok" false or missing.
bool serviceAccepted(const QByteArray& body);

// The status line after a reply.
QString feedbackResultText(FeedbackReason reason, bool accepted);

} // namespace aurel::lyrics
