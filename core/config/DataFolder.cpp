/*
 * Both other functions go through dataDir(), which asks for the override and the roaming folder
 * again at each call.
 */
#include "core/config/DataFolder.h"

#include "core/config/DeveloperSwitches.h"
#include "platform/settings/DataFolders.h"

#include <QDir>
#include <QFileInfo>

namespace aurel {

namespace {

constexpr const char* kProgramFolder = "/AurelPlayer";

} // namespace

QString dataDir()
{
    const QString overridden = switches().dataDir();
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
    // Taken once, so that the folder created and the folder checked are the same even if the
    // switches change in between.
    const QString dir = dataDir();
    return QDir().mkpath(dir) && QFileInfo(dir).isDir();
}

} // namespace aurel
