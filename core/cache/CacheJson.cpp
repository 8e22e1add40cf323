#include "core/cache/CacheJson.h"

#include <QLocale>
#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace aurel {
namespace {

char hexDigit(unsigned u)
{
    return char(u < 10 ? '0' + u : 'a' + u - 10);
}

void appendEscapedAscii(QByteArray& out, char16_t u)
{
    out.append('\\');
    switch (u) {
    case u'"': out.append('"'); break;
    case u'\\': out.append('\\'); break;
    case u'\b': out.append('b'); break;
    case u'\f': out.append('f'); break;
    case u'\n': out.append('n'); break;
    case u'\r': out.append('r'); break;
    case u'\t': out.append('t'); break;
    default:
        out.append("u00", 3);
        out.append(hexDigit(u >> 4));
        out.append(hexDigit(u & 0xf));
    }
}

// A JSON string as QJsonDocument writes it: the quote, the backslash and control
// characters escaped, everything else in UTF-8 ("/" stays as it is). A lone surrogate,
// which has no UTF-8 form, is written as \uXXXX.
void appendString(QByteArray& out, QStringView s)
{
    out.append('"');
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = s[i].unicode();
        if (u < 0x80) {
            if (u < 0x20 || u == u'"' || u == u'\\')
                appendEscapedAscii(out, u);
            else
                out.append(char(u));
        } else if (u < 0x800) {
            out.append(char(0xc0 | (u >> 6)));
            out.append(char(0x80 | (u & 0x3f)));
        } else if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(s[i + 1].unicode())) {
            const char32_t c = QChar::surrogateToUcs4(u, s[++i].unicode());
            out.append(char(0xf0 | (c >> 18)));
            out.append(char(0x80 | ((c >> 12) & 0x3f)));
            out.append(char(0x80 | ((c >> 6) & 0x3f)));
            out.append(char(0x80 | (c & 0x3f)));
        } else if (QChar::isSurrogate(u)) {
            out.append("\\u", 2);
            out.append(hexDigit(u >> 12));
            out.append(hexDigit((u >> 8) & 0xf));
            out.append(hexDigit((u >> 4) & 0xf));
            out.append(hexDigit(u & 0xf));
        } else {
            out.append(char(0xe0 | (u >> 12)));
            out.append(char(0x80 | ((u >> 6) & 0x3f)));
            out.append(char(0x80 | (u & 0x3f)));
        }
    }
    out.append('"');
}

void appendString(QByteArray& out, const std::string& utf8)
{
    appendString(out, QString::fromStdString(utf8));
}

// A number as a QJsonValue holds and writes it: a double that is a whole number within
// 2^53 is kept as an integer and written without a fraction; any other finite number
// in its shortest round-trip form; a non-finite one as null.
void appendNumber(QByteArray& out, double d)
{
    if (!std::isfinite(d)) {
        out.append("null", 4);
        return;
    }
    constexpr double kExact = 9007199254740992.0; // 2^53
    if (d == std::trunc(d) && std::fabs(d) <= kExact) {
        char digits[24];
        const auto result = std::to_chars(digits, digits + sizeof digits, (long long)d);
        out.append(digits, result.ptr - digits);
        return;
    }
    out.append(QByteArray::number(d, 'g', QLocale::FloatingPointShortest));
}

void appendMember(QByteArray& out, const char* name, bool first = false)
{
    if (!first)
        out.append(',');
    out.append('"');
    out.append(name);
    out.append("\":", 2);
}

void appendTrue(QByteArray& out, const char* name, bool first = false)
{
    appendMember(out, name, first);
    out.append("true", 4);
}

// The kept file estimate, its members in name order.
void appendEstimate(QByteArray& out, const FileEstimateRecord& r)
{
    out.append('{');
    bool first = true;
    if (r.ambiguous) {
        appendTrue(out, "a", true);
        first = false;
    }
    appendMember(out, "ah", first);
    appendNumber(out, r.altHz);
    appendMember(out, "conf");
    appendNumber(out, r.confidence);
    appendMember(out, "fc");
    appendNumber(out, double(r.frameCount));
    appendMember(out, "hz");
    appendNumber(out, r.refHz);
    appendMember(out, "k");
    appendString(out, r.analysis);
    if (r.noReference)
        appendTrue(out, "nr");
    if (r.ok)
        appendTrue(out, "ok");
    appendMember(out, "sp");
    appendNumber(out, r.spreadCents);
    out.append('}');
}

// The members in name order, as a JSON object keeps them.
void appendEntry(QByteArray& out, const CacheEntry& e)
{
    out.append('{');
    bool first = true;
    if (e.ambiguous) {
        appendMember(out, "a", true);
        out.append("true", 4);
        appendMember(out, "ah");
        appendNumber(out, e.altHz);
        first = false;
    }
    appendMember(out, "conf", first);
    appendNumber(out, e.conf);
    if (!e.estimate.analysis.empty()) {
        appendMember(out, "fe");
        appendEstimate(out, e.estimate);
    }
    appendMember(out, "hz");
    appendNumber(out, e.hz);
    appendMember(out, "lu");
    appendNumber(out, double(e.lastUsedMs));
    appendMember(out, "md5");
    appendString(out, e.md5);
    if (e.confirmed) {
        appendMember(out, "rc");
        out.append("true", 4);
    }
    appendMember(out, "sm");
    appendString(out, e.stamp);
    if (e.verifiedCopy) {
        appendMember(out, "vf");
        out.append("true", 4);
    }
    out.append('}');
}

} // namespace

void writeCacheJson(const std::vector<std::pair<std::string, CacheEntry>>& entries, QByteArray& out)
{
    // The keys as the document orders them: by UTF-16 code units (which differs from the
    // UTF-8 byte order for characters above U+FFFF), an invalid UTF-8 path by the text
    // it decodes to.
    struct Keyed {
        QString key;
        size_t index;
    };
    std::vector<Keyed> keys;
    keys.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        keys.push_back({QString::fromStdString(entries[i].first), i});
    std::stable_sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });

    out.resize(0); // keeps the capacity of the last write
    out.append('{');
    bool first = true;
    for (size_t k = 0; k < keys.size(); ++k) {
        if (k + 1 < keys.size() && keys[k + 1].key == keys[k].key)
            continue; // the later of equal keys replaces the earlier
        if (!first)
            out.append(',');
        first = false;
        appendString(out, QStringView(keys[k].key));
        out.append(':');
        appendEntry(out, entries[keys[k].index].second);
    }
    out.append('}');
}

} // namespace aurel
