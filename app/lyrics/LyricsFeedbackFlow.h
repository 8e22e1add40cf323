#pragma once

#include "core/lyrics/LyricsFeedback.h"

#include <QObject>
#include <QString>

#include <optional>

class QNetworkReply;
class QWidget;

namespace aurel {

// Lets the user tell the lyrics service about the current song's lyrics: a small menu
// at the mouse pointer offers "another song's lyrics", "timing off" and "upload a
// correct .lrc"; an upload asks for the file and refuses one that cannot be read, is
// larger than 64 KB or holds nothing. The report goes out as one POST; the status line
// tells the outcome, and a confirmed "another song" report drops the song's cached
// lyrics so the next lookup asks again.
//
// Several reports may be on their way at once, each with its own reason and cache
// files. Without a lyrics service (an empty "lyricsBase") the status line says so and
// nothing is asked or sent.
//
// GUI thread only; the menu, the file dialog and the warnings run nested event loops.
class LyricsFeedbackFlow : public QObject {
    Q_OBJECT

public:
    // `window` is the parent of the menu and the dialogs, and this object's.
    explicit LyricsFeedbackFlow(QWidget* window);
    ~LyricsFeedbackFlow() override;

    // The user asked to give feedback on the song at `path` (empty: no song, nothing
    // happens).
    void ask(const QString& path);

signals:
    // A message for the status line: the report is on its way, or its outcome.
    void statusChanged(const QString& text);

private:
    std::optional<lyrics::FeedbackReason> chooseReason();
    // The file dialog and its warnings; the chosen file's text, or nothing.
    std::optional<QString> chooseLrcText();
    void onReply(QNetworkReply* reply, lyrics::FeedbackReason reason, const QString& folder, const QString& key);

    QWidget* window = nullptr;
};

} // namespace aurel
