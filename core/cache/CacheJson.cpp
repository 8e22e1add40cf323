#include "core/cache/CacheJson.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace aurel {
namespace {

CacheEntry entryFromJson(const QJsonObject& o)
{
    CacheEntry e;
    e.hz = o.value("hz").toDouble();
    e.conf = o.value("conf").toDouble();
    e.altHz = o.value("ah").toDouble();
    e.ambiguous = o.value("a").toBool();
    e.confirmed = o.value("rc").toBool();
    e.verifiedCopy = o.value("vf").toBool();
    e.stamp = o.value("sm").toString().toStdString();
    e.md5 = o.value("md5").toString().toStdString();
    e.lastUsedMs = (long long)std::llround(o.value("lu").toDouble());
    const QJsonObject fe = o.value("fe").toObject();
    if (!fe.isEmpty()) {
        FileEstimateRecord& r = e.estimate;
        r.analysis = fe.value("k").toString().toStdString();
        r.ok = fe.value("ok").toBool();
        r.noReference = fe.value("nr").toBool();
        r.ambiguous = fe.value("a").toBool();
        r.refHz = fe.value("hz").toDouble();
        r.confidence = fe.value("conf").toDouble();
        r.spreadCents = fe.value("sp").toDouble();
        r.altHz = fe.value("ah").toDouble();
        r.frameCount = fe.value("fc").toInt();
    }
    return e;
}

// Finds the members of the file's top-level object, so that each can be read on its own.
// It only needs to find where a member ends: what is inside is checked when the member
// is read as a document of its own. Strings are skipped by their quotes and escapes,
// objects and arrays by counting brackets outside strings (no recursion, so a deeply
// nested hostile file costs no stack).
class MemberScanner {
public:
    explicit MemberScanner(const QByteArray& text) : p_(text.constData()), end_(p_ + text.size())
    {
        // QJsonDocument reads past a leading byte-order mark.
        if (end_ - p_ >= 3 && p_[0] == '\xef' && p_[1] == '\xbb' && p_[2] == '\xbf')
            p_ += 3;
    }

    // Past the opening brace. False when the text does not start an object.
    bool open()
    {
        skipSpace();
        if (p_ == end_ || *p_ != '{')
            return false;
        ++p_;
        skipSpace();
        if (p_ != end_ && *p_ == '}') {
            ++p_;
            closed_ = true;
        }
        return true;
    }
    // The next member's text, from its name's opening quote to the end of its value.
    // False at the end of the object (then `finished` tells whether the text ended
    // right) or at damage.
    bool next(const char** from, const char** to)
    {
        if (closed_ || damaged_)
            return false;
        skipSpace();
        *from = p_;
        if (!skipString())
            return fail();
        skipSpace();
        if (p_ == end_ || *p_ != ':')
            return fail();
        ++p_;
        skipSpace();
        if (!skipValue())
            return fail();
        *to = p_;
        skipSpace();
        if (p_ != end_ && *p_ == ',') {
            ++p_;
            return true;
        }
        if (p_ != end_ && *p_ == '}') {
            ++p_;
            closed_ = true;
            return true;
        }
        return fail();
    }
    // The object was closed and nothing but blanks follows it.
    bool finished()
    {
        skipSpace();
        return closed_ && !damaged_ && p_ == end_;
    }

private:
    bool fail()
    {
        damaged_ = true;
        return false;
    }
    void skipSpace()
    {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r'))
            ++p_;
    }
    bool skipString()
    {
        if (p_ == end_ || *p_ != '"')
            return false;
        for (++p_; p_ != end_; ++p_) {
            if (*p_ == '\\') {
                if (++p_ == end_)
                    return false;
            } else if (*p_ == '"') {
                ++p_;
                return true;
            }
        }
        return false;
    }
    bool skipValue()
    {
        if (p_ == end_)
            return false;
        if (*p_ == '"')
            return skipString();
        if (*p_ == '{' || *p_ == '[') {
            long depth = 0;
            while (p_ != end_) {
                const char c = *p_;
                if (c == '"') {
                    if (!skipString())
                        return false;
                    continue;
                }
                ++p_;
                if (c == '{' || c == '[')
                    ++depth;
                else if ((c == '}' || c == ']') && --depth == 0)
                    return true;
            }
            return false;
        }
        // A number or a literal: up to what may follow a value.
        const char* start = p_;
        while (p_ != end_ && *p_ != ',' && *p_ != '}' && *p_ != ']' && *p_ != ' ' && *p_ != '\t' && *p_ != '\n'
               && *p_ != '\r')
            ++p_;
        return p_ != start;
    }

    const char* p_;
    const char* end_;
    bool closed_ = false;
    bool damaged_ = false;
};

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

bool readCacheJson(const QByteArray& text, const TakeCacheEntry& take)
{
    MemberScanner scanner(text);
    if (!scanner.open())
        return false;
    QByteArray member; // one member as an object of its own; keeps its capacity
    const char* from = nullptr;
    const char* to = nullptr;
    while (scanner.next(&from, &to)) {
        member.clear();
        member.append('{');
        member.append(from, to - from);
        member.append('}');
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(member, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return false;
        const QJsonObject object = doc.object();
        if (object.size() != 1)
            return false;
        const auto it = object.begin();
        if (it.value().isObject())
            take(it.key().toStdString(), entryFromJson(it.value().toObject()));
    }
    return scanner.finished();
}

} // namespace aurel
