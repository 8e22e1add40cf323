#include "core/online/DeviceCode.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMessageAuthenticationCode>

namespace aurel {

namespace {

const char* const kMachineIdFiles[] = {"/etc/machine-id", "/var/lib/dbus/machine-id"};
// A machine identifier is 32 hexadecimal digits and a line feed; anything longer is not
// one.
constexpr qint64 kMachineIdMaxBytes = 64;
// What the identifier is hashed for: the same identifier keyed for another purpose gives
// an unrelated code.
constexpr char kPurpose[] = "AurelPlayer device code v1";
constexpr qsizetype kCodeDigits = 32;

} // namespace

namespace detail {

QString deviceCodeFor(const QByteArray& machineId)
{
    const QByteArray id = machineId.trimmed();
    if (id.isEmpty())
        return {};
    const QByteArray mac = QMessageAuthenticationCode::hash(kPurpose, id, QCryptographicHash::Sha256);
    return QString::fromLatin1(mac.toHex().left(kCodeDigits));
}

} // namespace detail

QString deviceCode()
{
    for (const char* path : kMachineIdFiles) {
        QFile file(QString::fromLatin1(path));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString code = detail::deviceCodeFor(file.read(kMachineIdMaxBytes));
        if (!code.isEmpty())
            return code;
    }
    return {};
}

} // namespace aurel
