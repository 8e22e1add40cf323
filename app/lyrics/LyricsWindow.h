#pragma once

#include "core/lyrics/LyricsText.h"

#include <QString>
#include <QWidget>

#include <vector>

class QCheckBox;
class QLabel;
class QSlider;

namespace aurel {

class LyricsPanel;

// The floating lyrics window: a top-level window (also when it has a parent) with the
// song's name, a stay-on-top switch, a font-size slider and a lyrics panel. A click on
// a timed line asks to seek there. The font size, the stay-on-top choice and, once it
// has been shown, the window's size and position are kept in the settings
// ("lyricsFontPx", "lyricsTopmost", "lyricsWinGeom"); whoever opens the window
// restores the geometry (restoreGeometryFromSettings). Closing it only hides it.
//
// GUI thread only.
class LyricsWindow : public QWidget {
    Q_OBJECT

public:
    explicit LyricsWindow(QWidget* parent = nullptr);
    ~LyricsWindow() override;

    // The name in the top row and the title; an empty name shows "未选择歌曲".
    void setSongName(const QString& name);
    // The panel's lines; none shows the panel's default empty text.
    void setLines(const std::vector<lyrics::Line>& lines);
    // Moves the panel's highlight to the line sung at that play position.
    void setPosition(double seconds);
    // Keeps the window above the others, or lets it go; a visible window stays visible
    // (changing the flag hides it, so it is shown again).
    void showTopmost(bool on);
    // Writes the window's geometry as "lyricsWinGeom" (Base64) and syncs the settings.
    void saveGeometryToSettings();
    // Puts the window where "lyricsWinGeom" says; false (and nothing changed) when no
    // geometry is stored or it cannot be restored.
    bool restoreGeometryFromSettings();

signals:
    // A timed line was clicked: the song should play from there.
    void seekRequested(double seconds);
    // The panel's feedback button was clicked.
    void feedbackRequested();

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* songLabel = nullptr;
    LyricsPanel* panel = nullptr;
    QCheckBox* topmostBox = nullptr;
    QSlider* fontSlider = nullptr;
    QString songName;
};

} // namespace aurel
