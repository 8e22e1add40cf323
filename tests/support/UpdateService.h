#pragma once

#include "core/online/OnlineService.h"
#include "tests/support/PageServer.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScopedSetting.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

namespace aurel::test {

// An update service on 127.0.0.1 set as the program's update base ("updateBase"),
// serving `pages`, and a temporary folder of the test's own (TMPDIR), below which the
// installer's private folder is made.
struct UpdateService {
    QTemporaryDir temp;
    ScopedEnv tmpdir{"TMPDIR", QFile::encodeName(temp.path()).constData()};
    PageServer service;
    std::map<QByteArray, QByteArray>& pages = service.pages;
    LoopbackHttpServer& http = service.http;
    ScopedSetting base{online::kUpdateBaseKey, http.url(QString()).toString()};

    bool isValid() const { return temp.isValid() && http.listening(); }
    // The address the installer is served at, once pages holds it.
    QString installerUrl() const { return http.url(QStringLiteral("/AurelApp_Setup_latest.exe")).toString(); }
};

// SHA-256 of `bytes` in lower-case hexadecimal, as an update description gives it.
inline QString sha256Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace aurel::test
