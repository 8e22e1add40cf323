#include "core/playlists/JsonSalvage.h"

#include <QJsonParseError>

#include <algorithm>
#include <vector>

namespace aurel {
namespace {

// Of the places where a complete value ends, only the last few are tried: the last
// one already closes cleanly unless the cut fell between a key and its value.
constexpr size_t kAttempts = 16;

// A place where the text before it, with the open containers closed, is a document.
struct Cut {
    qsizetype at = 0;
    QByteArray open; // the containers open there, outermost first ('[' or '{')
};

QByteArray closing(const QByteArray& open)
{
    QByteArray close;
    for (qsizetype i = open.size() - 1; i >= 0; --i)
        close.append(open[i] == '[' ? ']' : '}');
    return close;
}

} // namespace

QJsonDocument salvageJson(const QByteArray& content)
{
    QJsonParseError error{};
    const QJsonDocument whole = QJsonDocument::fromJson(content, &error);
    if (error.error == QJsonParseError::NoError)
        return whole;
    const qsizetype end = std::min<qsizetype>(error.offset, content.size());

    std::vector<Cut> cuts;
    const auto remember = [&cuts](qsizetype at, const QByteArray& open) {
        if (cuts.size() == kAttempts)
            cuts.erase(cuts.begin());
        cuts.push_back({at, open});
    };
    QByteArray open;
    // Per open object: whether its next string is a key (after "{" or ",").
    std::vector<bool> expectKey;
    bool inString = false;
    bool escaped = false;
    bool stringIsKey = false;
    for (qsizetype i = 0; i < end; ++i) {
        const char c = content[i];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"') {
                inString = false;
                // A string in an array, or an object's value, is a complete value.
                if (!stringIsKey && !open.isEmpty())
                    remember(i + 1, open);
            }
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            stringIsKey = !open.isEmpty() && open.back() == '{' && expectKey.back();
            if (stringIsKey)
                expectKey.back() = false;
            break;
        case '[':
        case '{':
            open.append(c);
            expectKey.push_back(c == '{');
            remember(i + 1, open);
            break;
        case ']':
        case '}':
            if (open.isEmpty())
                return {};
            open.chop(1);
            expectKey.pop_back();
            remember(i + 1, open);
            break;
        case ',':
            // Whatever stands before a comma is complete.
            if (!open.isEmpty()) {
                remember(i, open);
                if (open.back() == '{')
                    expectKey.back() = true;
            }
            break;
        default:
            break;
        }
    }
    for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
        const QJsonDocument document = QJsonDocument::fromJson(content.left(it->at) + closing(it->open), &error);
        if (error.error == QJsonParseError::NoError)
            return document;
    }
    return {};
}

} // namespace aurel
