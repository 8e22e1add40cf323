#pragma once

#include <QByteArray>

namespace aurel {

// The operating system's own identifier of this computer, the same on every run and for
// every user: systemd's /etc/machine-id, else D-Bus's /var/lib/dbus/machine-id (the
// Windows build reads the machine GUID of the registry instead). Trimmed; empty when
// neither file holds one. It is private to the computer: nothing sends it as it is
// (the device code is derived from it by a hash).
//
// Reads the file on every call; any thread.
QByteArray machineId();

} // namespace aurel
