#pragma once

#include <QByteArray>
#include <QString>

namespace aurel {

// A stable code for this computer, the same on every run, sent with the usage report:
// 32 lower-case hexadecimal digits. It is derived from the system's machine identifier
// (/etc/machine-id, else D-Bus's copy in /var/lib/dbus/machine-id) by a keyed hash, so
// the identifier itself never leaves the machine and the code cannot be matched with
// what another program derives from the same identifier. Empty when the machine has no
// identifier; whatever needs the code then sends nothing. Any thread.
QString deviceCode();

namespace detail {

// The code for a machine identifier as its file holds it (surrounding white space is
// ignored); empty for an empty identifier.
QString deviceCodeFor(const QByteArray& machineId);

} // namespace detail
} // namespace aurel
