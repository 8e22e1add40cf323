#include "platform/settings/Settings.h"

namespace aurel {

namespace {
// Both names are "AurelPlayer": the file lands at <config>/AurelPlayer/AurelPlayer.ini.
constexpr const char* kOrganisation = "AurelPlayer";
constexpr const char* kApplication = "AurelPlayer";
} // namespace

std::unique_ptr<QSettings> openSettings()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QString::fromLatin1(kOrganisation),
                                       QString::fromLatin1(kApplication));
}

} // namespace aurel
