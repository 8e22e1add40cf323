#pragma once

#include "tests/support/ScopedEnv.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace aurel::test {

// A configuration folder of the test's own, set as XDG_CONFIG_HOME for as long as the
// object lives, so that openSettings() reads and writes a private INI file. Qt fixes
// the folder at the first settings object of the process: make one before that, for
// the whole test program (SetUpTestSuite), and empty the store per test.
class PrivateSettingsFolder {
public:
    PrivateSettingsFolder() : env("XDG_CONFIG_HOME", QFile::encodeName(dir.path()).constData()) {}

    bool isValid() const { return dir.isValid(); }
    // The file openSettings() writes.
    QString iniPath() const { return dir.path() + QStringLiteral("/AurelPlayer/AurelPlayer.ini"); }
    // What is on disk now (empty when nothing was written yet).
    QByteArray iniText() const
    {
        QFile file(iniPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir dir;
    ScopedEnv env;
};

} // namespace aurel::test
