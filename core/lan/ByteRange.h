#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace aurel {

// The part of a file a request asks for through its "Range: bytes=" header.
struct ByteRange {
    enum class Kind {
        Whole,         // no usable range: the whole file, status 200
        Partial,       // bytes first..last (inclusive), status 206
        Unsatisfiable, // status 416 with "Content-Range: bytes */size"
    };
    Kind kind = Kind::Whole;
    qint64 first = 0;
    qint64 last = -1;
};

// Reads the first "Range: bytes=" of the request head (case-sensitive) for a file of
// `size` bytes. One range only, read leniently as phone players send it:
//  - "a-b": a to min(b, size - 1); a "b" below "a" reads as "a-";
//  - "a-": a to the end;
//  - "-n": the last n bytes (all of them when n >= size); "-0" is unsatisfiable;
//  - a start at or past the end is unsatisfiable; a value without "-" is ignored.
// Numbers are read as the C library's atoll does (leading blanks, a sign, digits; none
// is 0), saturating instead of overflowing.
ByteRange chooseByteRange(const QByteArray& request, qint64 size);

} // namespace aurel
