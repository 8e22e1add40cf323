#include "platform/identity/MachineId.h"

#include <QFile>

namespace aurel {

namespace {

// Both files hold 32 hexadecimal digits and a line break; a larger file is no id.
constexpr qint64 kMaxIdBytes = 256;

QByteArray readId(const char* path)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(kMaxIdBytes + 1).trimmed();
}

} // namespace

QByteArray machineId()
{
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        const QByteArray id = readId(path);
        if (!id.isEmpty() && id.size() <= kMaxIdBytes)
            return id;
    }
    return {};
}

} // namespace aurel
