#pragma once

#include <QByteArray>
#include <QString>

namespace aurel {

// The device code: the stable identifier of this computer that the lyric feedback, the
// lyric contribution and the usage report send, so the service can count per computer
// (the daily contribution limit among others). The same on every run, for every user
// of the computer.
//
// It is derived from the system's machine identifier by a salted SHA-256 and carries
// nothing of it that could be read back or matched against other programs' ids, which
// must never leave the computer. 64 lower-case hexadecimal digits; empty when the system
// has no machine identifier (the callers then send an empty code).
//
// Reads the identifier on every call; any thread.
QString deviceCode();

namespace detail {

// The code for a given machine identifier; empty for an empty one.
QString deviceCodeFor(const QByteArray& machineId);

} // namespace detail
} // namespace aurel
