#include "platform/settings/DataFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtGlobal>

namespace aurel {

namespace {

constexpr const char* kProgramFolder = "/AurelPlayer";

// A variable counts only when it holds text: an empty value means "not set" for every
// variable here, as it does for the XDG ones.
QString envPath(const char* name)
{
    return QDir::cleanPath(qEnvironmentVariable(name));
}

} // namespace

QString roamingDataDir()
{
    const QString appData = envPath("APPDATA");
    if (!appData.isEmpty())
        return appData;
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

QString localDataDir()
{
    const QString localAppData = envPath("LOCALAPPDATA");
    if (!localAppData.isEmpty())
        return localAppData;
    // The XDG base directory rules ignore a relative value: it would name a different
    // folder for every working directory.
    const QString stateHome = envPath("XDG_STATE_HOME");
    if (!stateHome.isEmpty() && QDir::isAbsolutePath(stateHome))
        return stateHome;
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/.local/state"));
}

QString dataDir()
{
    const QString overridden = envPath("AUREL_DATA_DIR");
    if (!overridden.isEmpty())
        return overridden;
    return roamingDataDir() + QLatin1String(kProgramFolder);
}

QString dataFilePath(const QString& fileName)
{
    return dataDir() + QLatin1Char('/') + fileName;
}

bool makeDataDir()
{
    const QString dir = dataDir();
    return QDir().mkpath(dir) && QFileInfo(dir).isDir();
}

} // namespace aurel
