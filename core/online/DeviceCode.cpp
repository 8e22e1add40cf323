#include "core/online/DeviceCode.h"

#include "platform/identity/MachineId.h"

#include <QCryptographicHash>

namespace aurel {

namespace {

// Fixed for the program's life: a new salt would make every computer a new device to
// the service. It keeps the code apart from a plain hash of the machine id, which other
// programs may send too.
constexpr const char* kDeviceSalt = "AurelPlayer device code 1|";

} // namespace

QString deviceCode()
{
    return detail::deviceCodeFor(machineId());
}

namespace detail {

QString deviceCodeFor(const QByteArray& machineId)
{
    // The identifier file's line feed is no part of the identifier.
    const QByteArray id = machineId.trimmed();
    if (id.isEmpty())
        return {};
    const QByteArray digest = QCryptographicHash::hash(QByteArray(kDeviceSalt) + id, QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex());
}

} // namespace detail
} // namespace aurel
