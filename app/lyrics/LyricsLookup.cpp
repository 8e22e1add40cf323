/*
 * Carries lyrics from a LyricsSource to the panel and, once registered, the floating window.
 * reload hands the path to the source, whose shown and waiting signals end in show and
 * showWaiting; both fill the panel first and then go through showInWindow.
 */
#include "app/lyrics/LyricsLookup.h"

#include "app/lyrics/LyricsPanel.h"
#include "app/lyrics/LyricsWindow.h"
#include "app/services/lyrics/LyricsSource.h"

#include <QFileInfo>

namespace aurel {

namespace {

const char* const kNoLyricsHint = "这首歌没有歌词（纯音乐或未收录）· 同目录放同名 .lrc 也能显示";

} // namespace

LyricsLookup::LyricsLookup(LyricsSource& lyricsSource, LyricsPanel* lyricsPanel, QObject* parent)
    : QObject(parent)
    , source(lyricsSource)
    , panel(lyricsPanel)
{
    connect(&source, &LyricsSource::shown, this, &LyricsLookup::show);
    connect(&source, &LyricsSource::waiting, this, &LyricsLookup::showWaiting);
}

LyricsLookup::~LyricsLookup() = default;

void LyricsLookup::showAlsoIn(LyricsWindow* lyricsWindow)
{
    window = lyricsWindow;
}

// For "/music/a/Song.mp3" songName becomes "Song.mp3"; an empty path gives an empty name.
QString LyricsLookup::reload(const QString& path)
{
    // Before the source tells what it knows: the window names the new song.
    songName = QFileInfo(path).fileName();
    return source.reload(path);
}

void LyricsLookup::show(const std::vector<lyrics::Line>& lines, bool found)
{
    // The QPointer turns null when the panel is destroyed; the window below is still served.
    if (panel) {
        if (found)
            panel->setLines(lines, QString());
        else
            panel->setLines({}, QString::fromUtf8(kNoLyricsHint));
    }
    // The window's own empty text stands for "no lyrics" there.
    showInWindow(found ? lines : std::vector<lyrics::Line>{});
}

void LyricsLookup::showWaiting()
{
    if (panel)
        panel->setLines({}, QString());
    showInWindow({});
}

void LyricsLookup::showInWindow(const std::vector<lyrics::Line>& lines)
{
    // Null until showAlsoIn is called, and again after the window is destroyed.
    if (!window)
        return;
    window->setSongName(songName);
    window->setLines(lines);
}

} // namespace aurel
