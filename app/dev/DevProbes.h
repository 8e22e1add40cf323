#pragma once

#include <QString>

class QApplication;

namespace aurel::detail {

// The screenshot switches of the program (and the lyric contribution run). Each shows
// its widgets, saves screenshots (QWidget::grab, the image format taken from the file's
// suffix; a failed save is not reported) and ends the event loop with code 0 from a
// timer, through
// QCoreApplication::exit, so that no window can hold the exit up by asking before it
// closes. GUI thread; called by qMain after the application object exists.

// "--ui-probe P": the settings page alone in a 940 x 1500 window (background #1a1030);
// after 1.2 s the window is saved to P.
int runUiProbe(QApplication& app, const QString& shotPath);

// "--main-probe P": the main window, 1240 x 860, on a throw-away data folder with two
// sample playlists (sampleListName() with "demo1.flac" and "demo2.flac" of the
// temporary folder, a second one with "demo3.flac"); after 4 s the window is saved to
// P, the play page's lyrics tab and the library's first playlist tab are selected, and
// 0.5 s later the window is saved to lyricsShotPath(P).
int runMainProbe(QApplication& app, const QString& shotPath);

// "--lyrics-probe P": a lyrics panel with eight timed sample lines (0 s, 4 s, ... 28 s)
// at 17 s, so the fifth line is highlighted, in a 480 x 360 window; saved to P after
// 0.8 s.
int runLyricsProbe(QApplication& app, const QString& shotPath);

// "--lyrics-win-probe P": the floating lyrics window, 560 x 330, with a sample song name
// and six timed sample lines (0 s, 5 s, ... 25 s) at 21 s, so the fifth line is
// highlighted; saved to P after 0.9 s.
int runLyricsWindowProbe(QApplication& app, const QString& shotPath);

// "--lyric-contrib-test A": turns lyric sharing on with the first-time question taken
// as answered, opens the main window (unguarded, like the probes), plays A and ends
// after 15 s, so a run shows the whole contribution of A's local lyrics.
int runLyricContribTest(QApplication& app, const QString& audioPath);

// "--dialog-probe P": the dark text prompt, saved to P + "_input.png" after 0.7 s, then
// the dark question box, saved to P + "_msg.png" 0.7 s later.
int runDialogProbe(QApplication& app, const QString& shotPath);

// The second screenshot of the main probe: "_lyrics" put in front of the final suffix
// of the file name only ("a/out.png" -> "a/out_lyrics.png", "a.png.d/out.jpg" ->
// "a.png.d/out_lyrics.jpg"), or appended when the name has no suffix; never the first
// screenshot's path.
QString lyricsShotPath(const QString& shotPath);

// Makes the throw-away data folder of the main probe and returns it: the folder
// "aurel_probe_appdata" in the temporary folder, deleted and made anew. A symbolic
// link of that name is removed itself, never followed; when the name cannot be made
// into a new folder of this user (another user holds it), a new private folder
// "aurel_probe_appdata-XXXXXX" beside it is used instead. The sub-folder "AurelPlayer"
// is created in it. Empty when no folder could be made.
QString prepareProbeDataDir();

// The name of the first sample playlist of the probes.
QString sampleListName();

} // namespace aurel::detail
