#pragma once

#include "tests/support/ScopedEnv.h"

#include <gtest/gtest.h>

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

// A test suite whose settings live in one PrivateSettingsFolder, made before its first
// test and removed after its last. Each test empties the store itself.
class PrivateSettingsSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        settingsFolder = new PrivateSettingsFolder;
        ASSERT_TRUE(settingsFolder->isValid());
    }
    static void TearDownTestSuite()
    {
        delete settingsFolder;
        settingsFolder = nullptr;
    }

    inline static PrivateSettingsFolder* settingsFolder = nullptr;
};

} // namespace aurel::test
