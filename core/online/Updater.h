#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QObject>
#include <QString>

class QFile;
class QNetworkReply;

namespace aurel {

// Asks the update service ("updateBase") whether a newer version exists and downloads
// its installer, reporting by signals. It never runs what it downloads: a download
// succeeds only when the file's SHA-256 matches the one the update description gave,
// and what to do with the verified file is up to the window.
//
// The update description, base + "/update/version_desktop.json", is a JSON object:
// "versionCode" (integer; above kVersionCode, 217 for 2.1.7, is newer than this program;
// missing or not an integer reads as 0), "versionName", "note", "url" (the installer's address) and
// "sha256" (the installer's SHA-256 in 64 hexadecimal digits). A newer version is
// offered only with a well-formed "sha256" and an https "url" (or http when the update
// base itself is http, as on a test service).
//
// GUI thread only: the replies and the file belong to it, and every signal is emitted
// there.
class Updater : public QObject {
    Q_OBJECT

public:
    // The installer's place: "AurelApp_Setup_latest.exe" in the user's private temporary
    // folder (privateTempDir()), which no other user can enter or plant a file in. Empty
    // when there is no such folder.
    static QString installerPath();

    explicit Updater(QObject* parent = nullptr);
    ~Updater() override;

    // Starts an update check; one in flight is dropped without a report (the new check
    // reports instead). Reports checkFailed, upToDate or updateAvailable.
    void checkAsync();
    // Evaluates a received description (the body as text).
    void doCheck(const QString& text);
    // Downloads the installer at `url` into `destination` (removing what was there),
    // expecting the SHA-256 `sha256` (hexadecimal). Reports downloadProgress while it
    // runs and downloadFinished with the verified file, or downloadProgress with
    // kDownloadFailed or kDownloadUnverified; a failed or unverified file is deleted. A
    // download in flight is dropped without a report.
    void downloadAsync(const QString& url, const QString& sha256, const QString& destination);

    // downloadProgress percent values below 0.
    static constexpr int kNoTotal = -1;            // running, size unknown
    static constexpr int kDownloadFailed = -2;     // no file: network, status, empty, unwritable
    static constexpr int kDownloadUnverified = -3; // the file did not match its SHA-256 and is deleted

signals:
    void updateAvailable(const QString& versionName, const QString& note, const QString& url,
                         const QString& sha256);
    void upToDate(const QString& message);
    void checkFailed(const QString& message);
    // 0 to 100 while running with a known size, else one of the values above.
    void downloadProgress(int percent, const QString& text);
    void downloadFinished(const QString& path);

private:
    void onCheckFinished(QNetworkReply* reply);
    void onDownloadData();
    void onDownloadFinished();
    // Drops a check or download in flight without reporting it.
    void dropCheck();
    void dropDownload();
    // The download failed: its file goes, the failure is reported.
    void failDownload(int percent, const QString& text);

    QNetworkReply* checkReply = nullptr;
    QNetworkReply* downloadReply = nullptr;
    // The installer being written, a child of the updater; null when none.
    QFile* downloadFile = nullptr;
    QString downloadPath;
    // The SHA-256 the download must have, and the hash of what has been written so far.
    QByteArray expectedSha256;
    QCryptographicHash downloadHash{QCryptographicHash::Sha256};
};

} // namespace aurel
