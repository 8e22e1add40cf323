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
// `size` bytes, as RFC 9110 reads a range: an invalid one is ignored and the whole
// file is served, never a part of it that nobody asked for. Of a list of ranges the
// first is served. With blanks around the range allowed:
//  - "a-b" (digits): a to min(b, size - 1); a "b" below "a" makes the range invalid;
//  - "a-": a to the end;
//  - "-n": the last n bytes (all of them when n >= size); "-0" is unsatisfiable;
//  - a start at or past the end is unsatisfiable (status 416);
//  - anything else (no "-", a sign, a second "-", letters, "-" alone) is invalid.
// Numbers too large for 64 bits count as the largest one, not as a wrapped value.
ByteRange chooseByteRange(const QByteArray& request, qint64 size);

} // namespace aurel
