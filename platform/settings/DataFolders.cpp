#include "platform/settings/DataFolders.h"

#include <QDir>
#include <QStandardPaths>
#include <QtGlobal>

namespace aurel {

namespace {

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

} // namespace aurel
