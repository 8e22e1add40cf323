#pragma once

#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

namespace aurel {

// The transport bar at the bottom of the play page: the progress row (position, seek
// slider, duration), the transport buttons (previous, play/pause, next, tuned or
// unshifted, play order) and the save row (output format, quality, save, open folder).
//
// It knows nothing of the controller: it emits requests and takes display updates; the
// window connects the one to the controller and feeds it every state snapshot. GUI
// thread only. The child widgets carry their member names as object names.
class PlayerBar : public QWidget {
    Q_OBJECT

public:
    explicit PlayerBar(QWidget* parent = nullptr);

    // The format combo's current text: "同原格式" (keep the source's format) or an
    // extension such as ".flac".
    QString selectedFormat() const;
    // Selects the format item with exactly this text; an unknown text changes nothing.
    void setFormat(const QString& text);

    // Seconds as "mm:ss", or "hh:mm:ss" from one hour on; negative counts as 0, and the
    // seconds are rounded to the nearest whole second (halves away from zero).
    static QString fmtTime(double seconds);

signals:
    void togglePlayRequested();
    void toggleModeRequested();
    // bitrate in bit/s; 0 means "follow the source" or, with ".flac"/".wav", lossless.
    void saveRequested(const QString& ext, int bitrate);
    void prevRequested();
    void nextRequested();
    void modeCycleRequested();
    void seekRequested(double seconds);
    void openSaveDirRequested();

public slots:
    void setPlayingState(bool playing);
    void setModeState(bool originalMode);
    void setPlayModeText(const QString& text);
    void setProgress(double position, double duration);
    void setHasSong(bool has);
    void setSourceExt(const QString& songPath);

private:
    void buildLayout();
    void onSaveClicked();
    void onSliderMoved(int value);
    void onSliderReleased();

    QPushButton* prevButton = nullptr;
    QPushButton* playButton = nullptr;
    QPushButton* nextButton = nullptr;
    QPushButton* modeButton = nullptr;
    QPushButton* orderButton = nullptr;
    QSlider* seekSlider = nullptr;
    QLabel* positionLabel = nullptr;
    QLabel* durationLabel = nullptr;
    QComboBox* formatCombo = nullptr;
    QComboBox* qualityCombo = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* openDirButton = nullptr;
    // The user holds the slider: state snapshots leave the handle and labels alone.
    bool dragging = false;
    // The duration in seconds last given to setProgress; 0 while none is known.
    double duration_ = 0;
    // Lower-case extension of the current song, shown in the format tooltip.
    QString sourceExt = QStringLiteral(".wav");
};

} // namespace aurel
