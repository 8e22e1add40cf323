#pragma once

#include "platform/settings/Settings.h"
#include "tests/support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

namespace aurel::test {

// A configuration folder of the test's own, where openSettings() reads and writes a
// private INI file for as long as the object lives; then the settings go back to the
// folder they were in before. It is also set as XDG_CONFIG_HOME, for the programs a
// test starts. Qt fixes the folder from XDG_CONFIG_HOME at the first settings object
// of the process and ignores the variable after that, so the folder is handed to Qt
// itself (QSettings::setPath), which works at any time: a test or a suite can have
// one of its own. GUI thread; no settings object of the code under test may outlive
// it (it would go on writing into the folder about to be removed).
class PrivateSettingsFolder {
public:
    PrivateSettingsFolder()
        : oldFolder(currentFolder())
        , env("XDG_CONFIG_HOME", QFile::encodeName(dir.path()).constData())
    {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    }
    ~PrivateSettingsFolder() { QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, oldFolder); }
    PrivateSettingsFolder(const PrivateSettingsFolder&) = delete;
    PrivateSettingsFolder& operator=(const PrivateSettingsFolder&) = delete;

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
    // The folder that holds openSettings()'s "AurelPlayer/AurelPlayer.ini" now.
    static QString currentFolder()
    {
        return QFileInfo(QFileInfo(openSettings()->fileName()).absolutePath()).absolutePath();
    }

    QTemporaryDir dir;
    // Read before `env` changes XDG_CONFIG_HOME, which Qt may not have read yet.
    QString oldFolder;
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
