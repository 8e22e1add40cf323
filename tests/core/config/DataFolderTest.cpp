#include "core/config/DataFolder.h"

#include "core/config/DeveloperSwitches.h"
#include "platform/settings/DataFolders.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScopedSwitch.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace aurel {
namespace {

// The data folder and the system folders it is made of. Every variable they depend on is
// unset for the test and put back after it (also when a case changed it), so the cases
// cannot leak into each other; AUREL_DATA_DIR is a developer switch, read again after
// every change as the program reads it at start.
class DataFolders : public ::testing::Test {
protected:
    static constexpr const char* kVariables[] = {"APPDATA", "LOCALAPPDATA", "AUREL_DATA_DIR",
                                                 "XDG_DATA_HOME", "XDG_STATE_HOME", "HOME"};

    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        for (const char* name : kVariables) {
            if (std::strcmp(name, "AUREL_DATA_DIR") == 0)
                dataSwitch.emplace(name, nullptr);
            else
                saved.push_back(std::make_unique<test::ScopedEnv>(name, nullptr));
        }
        qputenv("HOME", QFile::encodeName(path("home")));
    }

    QString path(const QString& name) const { return tmp.path() + QLatin1Char('/') + name; }

    // nullptr unsets the variable; "" sets it empty; a name starting with "/" is used as
    // given; anything else is made a folder of this test's own. Only the variables saved
    // in SetUp may change, so that each is put back.
    void setVariable(const char* name, const char* value)
    {
        ASSERT_NE(std::find_if(std::begin(kVariables), std::end(kVariables),
                               [name](const char* saved) { return std::strcmp(saved, name) == 0; }),
                  std::end(kVariables))
            << name << " would not be put back";
        if (!value)
            qunsetenv(name);
        else if (!*value || *value == '/' || QByteArray(value).startsWith("rel"))
            qputenv(name, value);
        else
            qputenv(name, QFile::encodeName(path(QString::fromUtf8(value))));
        loadSwitches();
    }

    QTemporaryDir tmp;
    std::vector<std::unique_ptr<test::ScopedEnv>> saved; // puts every other variable back
    std::optional<test::ScopedSwitch> dataSwitch;         // and AUREL_DATA_DIR with the switches
};

TEST_F(DataFolders, EveryDataFileLandsWhereTheRuleSays)
{
    struct Case {
        const char* name;
        const char *appData, *dataOverride, *xdgDataHome;
        const char* expectedRoaming;  // relative to the test's folder
        const char* expectedData;
    };
    const Case cases[] = {
        {"nothing set: the XDG data home of the user", nullptr, nullptr, nullptr,
         "home/.local/share", "home/.local/share/AurelPlayer"},
        {"XDG data home moved", nullptr, nullptr, "xdg-data", "xdg-data", "xdg-data/AurelPlayer"},
        {"APPDATA wins over XDG", "roaming", nullptr, "xdg-data", "roaming", "roaming/AurelPlayer"},
        {"empty APPDATA counts as not set", "", nullptr, "xdg-data", "xdg-data", "xdg-data/AurelPlayer"},
        {"AUREL_DATA_DIR moves the data but not the roaming folder", "roaming", "override", nullptr,
         "roaming", "override"},
        {"empty AUREL_DATA_DIR counts as not set", "roaming", "", nullptr, "roaming", "roaming/AurelPlayer"},
        {"a trailing slash names the same folder", "roaming/", "override/", nullptr, "roaming", "override"},
    };
    for (const auto& c : cases) {
        setVariable("APPDATA", c.appData);
        setVariable("AUREL_DATA_DIR", c.dataOverride);
        setVariable("XDG_DATA_HOME", c.xdgDataHome);
        EXPECT_EQ(roamingDataDir(), path(QString::fromUtf8(c.expectedRoaming))) << c.name;
        EXPECT_EQ(dataDir(), path(QString::fromUtf8(c.expectedData))) << c.name;
        EXPECT_EQ(dataFilePath(QStringLiteral("playlists.json")),
                  path(QString::fromUtf8(c.expectedData)) + QStringLiteral("/playlists.json"))
            << c.name;
    }
}

TEST_F(DataFolders, LocalFolderFollowsLocalAppDataThenXdgState)
{
    struct Case {
        const char* name;
        const char *localAppData, *stateHome, *dataOverride;
        const char* expected;
    };
    const Case cases[] = {
        {"nothing set", nullptr, nullptr, nullptr, "home/.local/state"},
        {"XDG state home", nullptr, "state", nullptr, "state"},
        {"a relative XDG state home is ignored", nullptr, "rel/state", nullptr, "home/.local/state"},
        {"LOCALAPPDATA wins", "local", "state", nullptr, "local"},
        {"empty LOCALAPPDATA counts as not set", "", "state", nullptr, "state"},
        {"AUREL_DATA_DIR does not move it", nullptr, nullptr, "override", "home/.local/state"},
    };
    for (const auto& c : cases) {
        setVariable("LOCALAPPDATA", c.localAppData);
        setVariable("XDG_STATE_HOME", c.stateHome);
        setVariable("AUREL_DATA_DIR", c.dataOverride);
        EXPECT_EQ(localDataDir(), path(QString::fromUtf8(c.expected))) << c.name;
    }
}

// A probe run sets APPDATA after the program has started; a file written afterwards
// must be found by the next reader in the new place, not in a folder remembered from
// before.
TEST_F(DataFolders, WriterAndLaterReaderMeetAfterTheEnvironmentChanges)
{
    setVariable("APPDATA", "before");
    EXPECT_EQ(dataDir(), path(QStringLiteral("before/AurelPlayer")));
    setVariable("APPDATA", "probe");

    ASSERT_TRUE(makeDataDir());
    QFile writer(dataFilePath(QStringLiteral("save_verify.log")));
    ASSERT_TRUE(writer.open(QIODevice::Append));
    writer.write("line\n");
    writer.close();

    QFile reader(path(QStringLiteral("probe/AurelPlayer/save_verify.log")));
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    EXPECT_EQ(reader.readAll(), QByteArray("line\n"));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("before"))));
}

TEST_F(DataFolders, MakeDataDirCreatesMissingParentsAndReportsABlockedPath)
{
    setVariable("AUREL_DATA_DIR", "a/b/c");
    EXPECT_FALSE(QDir(path(QStringLiteral("a/b/c"))).exists()) << "asking for the path creates nothing";
    ASSERT_TRUE(makeDataDir());
    EXPECT_TRUE(QDir(path(QStringLiteral("a/b/c"))).exists());
    EXPECT_TRUE(makeDataDir()) << "an existing folder is fine";

    QFile blocker(path(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    setVariable("AUREL_DATA_DIR", "file");
    EXPECT_FALSE(makeDataDir()) << "a file where the folder should be is a failure, not success";
}

} // namespace
} // namespace aurel
