#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QPushButton;
class QWidget;

namespace aurel {

class InstallerHandOver;
class Updater;

// The window's side of updating: the header button "🔄 更新" and what the user is told
// and asked. A check started without the user (the one 4 s after start) only changes
// the button; a check the user started reports its outcome. A newer version is
// announced on the button, the user is asked before anything is downloaded, the
// download's progress shows on the button, and the verified installer is handed over
// (InstallerHandOver). Only when that hand-over happened does quitRequested follow,
// one second later, so that the installer can replace the program.
//
// Every text from the update service (version name, note) is shown as plain text.
//
// GUI thread only. The question and the message boxes are modal: the steps after them
// wait for the user while the event loop runs on.
class UpdateFlow : public QObject {
    Q_OBJECT

public:
    // `button` and `window` (the boxes' parent) outlive the flow; `updater` is the
    // window's, its signals are connected here.
    UpdateFlow(QPushButton* button, QWidget* window, Updater* updater,
               std::unique_ptr<InstallerHandOver> handOver, QObject* parent = nullptr);
    ~UpdateFlow() override;

    // A check (silent: without the user), or, when the user asks and a newer version is
    // already known, the download question. Nothing while a download runs.
    void startUpdateCheck(bool silent);
    // Asks whether to download the announced version and starts the download on "Yes".
    void promptDownload();

signals:
    // The installer has been handed over: the program should end now.
    void quitRequested();

private:
    void onUpdateAvailable(const QString& versionName, const QString& note, const QString& url,
                           const QString& sha256);
    void onUpToDate(const QString& message);
    void onCheckFailed(const QString& message);
    void onDownloadProgress(int percent);
    void onDownloadFinished(const QString& path);
    void showDownloading();
    void showKnownVersion(const char* textPattern, const char* tooltip);

    QPushButton* button;
    QWidget* window;
    Updater* updater;
    std::unique_ptr<InstallerHandOver> handOver;

    // The current check was started without the user.
    bool updateSilent = true;
    // A newer version has been announced in this run.
    bool updateKnown = false;
    bool updateDownloading = false;
    QString updateVersionName;
    QString updateNote;
    QString updateUrl;
    QString updateSha256;
};

} // namespace aurel
