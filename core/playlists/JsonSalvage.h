#pragma once

#include <QByteArray>
#include <QJsonDocument>

namespace aurel {

// What can still be read of a list file that does not parse: the document made of its
// complete values before the point where the JSON breaks, with the arrays and objects
// that were open there closed. A file cut off by a crash or a full disk thus keeps the
// entries written before the cut ('["/a.mp3","/b.mp3","/c.m' reads as the first two);
// one that is damaged from its first byte (binary) gives a null document.
//
// Cheap: one pass over the bytes up to the break, and a few attempts to parse what is
// before it. Any thread; it keeps nothing.
QJsonDocument salvageJson(const QByteArray& content);

} // namespace aurel
