#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "core/analysis/TuningService.h"

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QThread;

namespace aurel {

// The page of the main window's "🎼 批量转换" tab: the user collects songs in a list,
// picks an output folder, format and bit rate and starts a batch, which
// Converter::runBatch runs on a thread of its own; every report of the batch comes
// back to the GUI thread as a queued call and shows in the progress bar, the counter
// and the time-stamped log.
//
// GUI thread only, apart from the batch thread, which touches no widget: it reads only
// the stop flag and posts its reports to the page while the page exists. The
// destructor, like stopBatch, cancels the batch and waits a bounded time for its
// thread; a thread still busy then ends on its own, reporting to no one. The child
// widgets carry their member names as object names.
class ConvertPanel : public QWidget {
    Q_OBJECT

public:
    explicit ConvertPanel(QWidget* parent = nullptr);
    ~ConvertPanel() override;

    // The output folder field's text.
    QString outputDir() const;
    // Selects the format entry with exactly this text ("同原格式" or an extension with
    // its dot); an unknown text changes nothing. The window gives it the settings page's
    // default format.
    void setFormat(const QString& text);
    // The start button is enabled exactly when no batch runs.
    void setRunning(bool running);
    // One log entry "HH:mm:ss text"; a line break inside `text` stays inside the entry,
    // so the oldest entries drop off whole when the log passes 500. Scrolls to the end.
    void appendLog(const QString& text);
    // Queues the paths that name existing regular files and are not queued yet, in
    // order; the counter then shows the queue's length.
    void addFiles(const QStringList& paths);
    // The program quits: a running batch takes no further song, the songs in progress
    // are cancelled (their temporary files removed), and this returns once the batch
    // thread has ended or about two seconds have passed; after that the page hears nothing
    // more of the batch. Reports still queued for the page are dropped with it. Nothing
    // while no batch runs.
    void stopBatch();
    // Where the batches find the file estimates the player already made of their songs
    // (the controller's), so that those songs are not estimated again. Set it before the
    // first batch; none by default.
    void setKnownEstimates(KnownEstimate known) { knownEstimates = std::move(known); }

signals:
    // Once per finished song, on the GUI thread: its success and its status text.
    void convertedOne(bool ok, const QString& message);

public slots:
    void pickFiles();
    void pickFolder();
    void removeSelected();
    void browseOutput();
    void start();

private:
    // What the page keeps of one song's result, copied off the worker thread.
    struct ItemReport {
        bool ok = false;
        QString src;
        QString out;
        double landingHz = 0;
        double outHz = 0;
        QString message;
    };

    void buildLayout();
    void showCounter(int done, int total);
    void showStart(int index, int total, const QString& path);
    void showItem(int done, int total, const ItemReport& item);

    QListWidget* fileList = nullptr;
    QLineEdit* outDirEdit = nullptr;
    QComboBox* formatCombo = nullptr;
    QComboBox* bitrateCombo = nullptr;
    QPushButton* startButton = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* countLabel = nullptr;
    QPlainTextEdit* logView = nullptr;
    KnownEstimate knownEstimates;

    // What the running batch's thread shares with the page (see ConvertPanel.cpp).
    struct BatchLink;

    // The running batch's thread; null while none runs (it deletes itself when done).
    QPointer<QThread> batchThread;
    // The running batch's link; the batch thread holds it too, for as long as it runs.
    std::shared_ptr<BatchLink> batchLink;
};

namespace detail {

// The files directly in `folder` (sub-folders are not entered) whose suffix, lowered,
// is one the batch converts (mp3, wav, flac, m4a, ogg, aac, wma, ape, opus, mp4, aiff,
// caf), as absolute paths sorted by name.
QStringList convertibleFilesIn(const QString& folder);

} // namespace detail
} // namespace aurel
