#include "core/online/Updater.h"

#include "aurel/Version.h"
#include "core/net/Net.h"
#include "core/online/OnlineService.h"
#include "core/text/Utf8Text.h"
#include "platform/files/PrivateTempDir.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QRegularExpression>

namespace aurel {

namespace {

// The whole check, not only its silence: a service that trickles its answer would
// otherwise keep the button waiting for ever.
constexpr int kCheckTimeoutMs = 8000;
// A description is a few hundred bytes; anything far larger is no description.
constexpr qint64 kMaxDescriptionBytes = 64 * 1024;
// A transfer time-out: the download may take long, but not stall that long.
constexpr int kDownloadTimeoutMs = 600000;
constexpr char kDescriptionPath[] = "/update/version_desktop.json";
constexpr char kInstallerName[] = "AurelApp_Setup_latest.exe";

const char* const kNoConnection = "无法连接更新服务器（网络不可用或服务器未放文件）";
const char* const kNoService = "未设置更新服务器地址";
const char* const kUnreadable = "更新源解析失败";
const char* const kNoChecksum = "更新源未提供安装包的 SHA-256 校验值";
const char* const kUnsafeAddress = "更新源的下载地址不是 https 地址";
const char* const kUpToDate = "已是最新版本";
const char* const kDownloading = "下载中...";
const char* const kFailed = "下载失败";
const char* const kCannotWrite = "下载失败（无法写入临时文件）";
const char* const kUnverified = "下载失败（安装包与校验值不符，已删除）";

bool isSha256Hex(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    return form.match(text).hasMatch();
}

// An installer comes over https; over http only from a test service whose own address
// is http (a redirect from https to http is refused by Net).
bool isAllowedDownload(const QUrl& url)
{
    if (!online::isWebAddress(url))
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    const QUrl base = online::serviceUrl(online::serviceSetting(online::kUpdateBaseKey), QString());
    return base.scheme() == QLatin1String("http");
}

} // namespace

QString Updater::installerPath()
{
    const std::string folder = privateTempDir();
    if (folder.empty())
        return {};
    return QString::fromStdString(folder) + QLatin1Char('/') + QLatin1String(kInstallerName);
}

Updater::Updater(QObject* parent)
    : QObject(parent)
{
}

Updater::~Updater()
{
    dropCheck();
    dropDownload();
}

void Updater::dropCheck()
{
    if (!checkReply)
        return;
    QNetworkReply* reply = checkReply;
    checkReply = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void Updater::dropDownload()
{
    if (downloadReply) {
        QNetworkReply* reply = downloadReply;
        downloadReply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    if (downloadFile) {
        downloadFile->close();
        downloadFile->remove();
        downloadFile->deleteLater();
        downloadFile = nullptr;
    }
}

void Updater::checkAsync()
{
    // A check the user replaces by a new one has not failed: it is simply not needed.
    dropCheck();
    const QUrl url = online::serviceUrl(online::serviceSetting(online::kUpdateBaseKey),
                                        QLatin1String(kDescriptionPath));
    if (!url.isValid()) {
        emit checkFailed(utf8(kNoService));
        return;
    }
    checkReply = Net::getBounded(url, kCheckTimeoutMs, kMaxDescriptionBytes);
    QNetworkReply* reply = checkReply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onCheckFinished(reply); });
}

void Updater::onCheckFinished(QNetworkReply* reply)
{
    const QByteArray body = Net::body(reply);
    const bool failed = reply->error() != QNetworkReply::NoError;
    reply->deleteLater();
    if (reply == checkReply)
        checkReply = nullptr;
    if (failed || body.isEmpty()) {
        emit checkFailed(utf8(kNoConnection));
        return;
    }
    doCheck(QString::fromUtf8(body));
}

void Updater::doCheck(const QString& text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        emit checkFailed(utf8(kUnreadable));
        return;
    }
    const QJsonObject description = document.object();
    // A code given as a string (or as a fraction) is not an integer: it reads as 0.
    const qint64 code = description.value(QLatin1String("versionCode")).toInteger(0);
    if (code <= kVersionCode) {
        emit upToDate(utf8(kUpToDate));
        return;
    }
    const QString url = description.value(QLatin1String("url")).toString();
    const QString sha256 = description.value(QLatin1String("sha256")).toString();
    // An installer that cannot be verified, or that would come over plain http, is
    // not offered at all.
    if (!isSha256Hex(sha256)) {
        emit checkFailed(utf8(kNoChecksum));
        return;
    }
    if (!isAllowedDownload(QUrl(url, QUrl::TolerantMode))) {
        emit checkFailed(utf8(kUnsafeAddress));
        return;
    }
    emit updateAvailable(description.value(QLatin1String("versionName")).toString(),
                         description.value(QLatin1String("note")).toString(), url, sha256);
}

void Updater::downloadAsync(const QString& url, const QString& sha256, const QString& destination)
{
    dropDownload();
    emit downloadProgress(kNoTotal, utf8(kDownloading));

    const QUrl address(url, QUrl::TolerantMode);
    if (!isSha256Hex(sha256) || !isAllowedDownload(address)) {
        emit downloadProgress(kDownloadFailed, utf8(kFailed));
        return;
    }
    downloadPath = destination;
    if (destination.isEmpty()) {
        emit downloadProgress(kDownloadFailed, utf8(kCannotWrite));
        return;
    }
    // A file left by an earlier download goes first; what is written now is all new.
    QFile::remove(destination);
    downloadFile = new QFile(destination, this);
    if (!downloadFile->open(QIODevice::WriteOnly)) {
        downloadFile->deleteLater();
        downloadFile = nullptr;
        emit downloadProgress(kDownloadFailed, utf8(kCannotWrite));
        return;
    }
    expectedSha256 = QByteArray::fromHex(sha256.toLatin1());
    downloadHash.reset();

    downloadReply = Net::get(address, kDownloadTimeoutMs);
    connect(downloadReply, &QNetworkReply::readyRead, this, &Updater::onDownloadData);
    connect(downloadReply, &QNetworkReply::finished, this, &Updater::onDownloadFinished);
}

void Updater::onDownloadData()
{
    if (!downloadReply || !downloadFile)
        return;
    const QByteArray data = downloadReply->readAll();
    downloadFile->write(data);
    downloadHash.addData(data);
    const qint64 total = downloadReply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    const qint64 done = downloadFile->size();
    emit downloadProgress(total > 0 ? int(done * 100 / total) : kNoTotal, utf8(kDownloading));
}

void Updater::onDownloadFinished()
{
    QNetworkReply* reply = downloadReply;
    downloadReply = nullptr;
    const bool networkError = reply->error() != QNetworkReply::NoError;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray rest = reply->isOpen() ? reply->readAll() : QByteArray();
    reply->deleteLater();

    bool written = false;
    if (downloadFile) {
        if (!rest.isEmpty()) {
            downloadFile->write(rest);
            downloadHash.addData(rest);
        }
        // A write that failed on the way (a full disk) shows up here too.
        written = downloadFile->flush() && downloadFile->error() == QFileDevice::NoError;
        downloadFile->close();
        downloadFile->deleteLater();
        downloadFile = nullptr;
    }
    const QFileInfo file(downloadPath);
    if (networkError || status > 399 || !written || !file.exists() || file.size() == 0) {
        failDownload(kDownloadFailed, utf8(kFailed));
        return;
    }
    if (downloadHash.result() != expectedSha256) {
        failDownload(kDownloadUnverified, utf8(kUnverified));
        return;
    }
    emit downloadFinished(downloadPath);
}

void Updater::failDownload(int percent, const QString& text)
{
    // Nothing unverified stays behind to be opened by mistake.
    QFile::remove(downloadPath);
    emit downloadProgress(percent, text);
}

} // namespace aurel
