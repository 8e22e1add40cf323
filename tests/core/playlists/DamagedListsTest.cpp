#include "core/playlists/JsonSalvage.h"
#include "core/playlists/Store.h"

#include "tests/support/FileBytes.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

namespace aurel {
namespace {

using test::readAll;
using test::writeAll;

// What a list file that broke off or was damaged still gives: its complete values
// before the break, the containers open there closed.
TEST(JsonSalvage, TheCompleteEntriesBeforeTheDamageAreKept)
{
    const struct {
        const char* what;
        QByteArray content;
        QByteArray readAs; // compact JSON of the result; empty: nothing
    } cases[] = {
        {"a whole file is read as it is", R"(["/a.mp3","/b.mp3"])", R"(["/a.mp3","/b.mp3"])"},
        {"cut inside a name", R"(["/a.mp3","/b.mp3","/c.m)", R"(["/a.mp3","/b.mp3"])"},
        {"cut after a comma", R"(["/a.mp3",)", R"(["/a.mp3"])"},
        {"cut after a whole name", R"(["/a.mp3","/b.mp3")", R"(["/a.mp3","/b.mp3"])"},
        {"a quote escaped in a name", R"(["/a \"b\".mp3","/c)", R"(["/a \"b\".mp3"])"},
        {"cut right after the bracket", "[", "[]"},
        {"binary from the first byte", QByteArray("\x89PNG\r\n\x1a\n\0\0", 10), ""},
        {"zeros written over the end", QByteArray(R"(["/a.mp3","/b.mp3",)") + QByteArray(64, '\0'),
         R"(["/a.mp3","/b.mp3"])"},
        {"a playlist file cut inside its second list",
         R"({"lists":[{"id":"1","name":"A","songs":["/a.mp3"]},{"id":"2","name":"B","songs":["/b.mp3","/c)",
         R"({"lists":[{"id":"1","name":"A","songs":["/a.mp3"]},{"id":"2","name":"B","songs":["/b.mp3"]}]})"},
        {"a playlist file cut between a key and its value", R"({"lists":[{"id":"1","name":"A"},{"id":)",
         R"({"lists":[{"id":"1","name":"A"},{}]})"},
    };
    for (const auto& c : cases) {
        const QJsonDocument document = salvageJson(c.content);
        EXPECT_EQ(document.isNull() ? QByteArray() : document.toJson(QJsonDocument::Compact), c.readAs) << c.what;
    }
}

// A playlist file cut short: the playlists before the cut come back, the file's bytes
// are kept beside it at once, and the store says what it found.
TEST(DamagedLists, ACutPlaylistFileKeepsItsEarlierListsAndSaysWhereTheCopyIs)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("AurelPlayer/playlists.json"));
    const QByteArray cut = "{\n    \"lists\": [\n        {\n            \"id\": \"i1\",\n            \"name\": \"Rock\",\n"
                           "            \"songs\": [\n                \"/a.mp3\"\n            ]\n        },\n"
                           "        {\n            \"id\": \"i2\",\n            \"na";
    ASSERT_TRUE(writeAll(file, cut));

    plist::Store store(file);
    ASSERT_EQ(store.lists.size(), 1);
    EXPECT_EQ(store.lists[0].name, QStringLiteral("Rock"));
    EXPECT_EQ(store.lists[0].songs, QStringList{QStringLiteral("/a.mp3")});
    ASSERT_TRUE(store.damage().has_value());
    EXPECT_EQ(store.damage()->filePath, file);
    EXPECT_EQ(store.damage()->recovered, 1);
    EXPECT_EQ(store.damage()->keptPath, file + QStringLiteral(".bak"));
    EXPECT_EQ(readAll(file + QStringLiteral(".bak")), cut) << "kept at once, exactly as read";
    EXPECT_EQ(readAll(file), cut) << "reading writes nothing over the file";

    // A whole file is no damage.
    store.create(QStringLiteral("Jazz"));
    EXPECT_FALSE(plist::Store(file).damage().has_value());
}

} // namespace
} // namespace aurel
