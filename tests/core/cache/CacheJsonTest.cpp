/*
 * Holds the cache's own JSON writer and reader to what Qt's JSON document does with the same data.
 * The writer tests compare bytes with the text from `documentCacheText`; the reader tests compare
 * both the verdict and the entries with `QJsonDocument`. Entries are compared by writing them out
 * again through `directText`, so the reader checks lean on the writer having been checked first.
 * One test also takes a large text through a `MeasurementCache`, from file to memory and back to
 * file.
 */
#include "core/cache/CacheJson.h"
#include "core/cache/MeasurementCache.h"

#include "tests/support/DocumentCacheText.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace aurel {
namespace {

using Entries = std::vector<std::pair<std::string, CacheEntry>>;

QByteArray directText(const Entries& entries)
{
    QByteArray out;
    writeCacheJson(entries, out);
    return out;
}

// Stamp and checksum are fixed, so entries built here differ only in the numbers passed and in
// what a test changes afterwards.
CacheEntry measured(double hz, double conf, long long lastUsed = 1767225600123)
{
    return CacheEntry{.hz = hz,
                      .conf = conf,
                      .stamp = "4096|-4737664000000000000",
                      .md5 = "900150983cd24fb0d6963f7d28e17f72",
                      .lastUsedMs = lastUsed};
}

TEST(CacheJsonTest, TheTextEqualsTheDocumentsForEveryKindOfEntry)
{
    CacheEntry ambiguous = measured(440.5, 0.9);
    ambiguous.ambiguous = true;
    ambiguous.altHz = 466.16376151809;
    CacheEntry verified = measured(432.0, 1.0);
    verified.confirmed = true;
    verified.verifiedCopy = true;
    verified.md5.clear();
    // The literal has more digits than a double can hold, so the text must show the stored value
    // in the same digits as the document, not the digits typed here.
    CacheEntry confirmedOnly = measured(438.123456789012345, 0.3);
    confirmedOnly.confirmed = true;
    // Very small and very large magnitudes test where the number text changes to an exponent; the
    // time of -1 tests a negative integer.
    CacheEntry odd = measured(1e-7, 1.25e21);
    odd.stamp = "";
    odd.lastUsedMs = -1;
    // JSON has no spelling for NaN or infinity, so the document's way of writing them is the
    // measure here.
    CacheEntry notFinite = measured(std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity());
    // Negative zero compares equal to zero but keeps its sign bit, so a test for equality with 0
    // cannot tell the two apart.
    CacheEntry zeros = measured(-0.0, 0.0, 0);
    // The first value is 2^53; from there on neighbouring doubles are 2 apart, and the second
    // value is the next one. Both are whole numbers at the edge of exact integer range.
    CacheEntry huge = measured(9007199254740992.0, 9007199254740994.0, 4102444800000);
    CacheEntry estimated = measured(440.1, 0.93);
    estimated.confirmed = true;
    estimated.estimate = FileEstimateRecord{.analysis = "offset1/s90/w3/r1/m1",
                                            .ok = true,
                                            .refHz = 440.10000000000002,
                                            .confidence = 0.9312345678901234,
                                            .spreadCents = 2,
                                            .frameCount = 483};
    // The counterpart of the entry above: no reference found, two candidate frequencies, and an
    // estimate whose `ok` is left at its default.
    CacheEntry undecided = measured(455.9, 0.2);
    undecided.ambiguous = true;
    undecided.altHz = 430.3;
    undecided.estimate = FileEstimateRecord{.analysis = "offset1/s90/w1/r0/m1",
                                            .noReference = true,
                                            .ambiguous = true,
                                            .refHz = 455.9,
                                            .confidence = 1e-17,
                                            .spreadCents = 12.75,
                                            .altHz = 430.3,
                                            .frameCount = 0};

    // Some rows test order as well as spelling. "/music/b.flac" comes before "/music/a.flac" to
    // show that the input need not be sorted. The emoji takes a surrogate pair in UTF-16 and so
    // sorts before U+FF21 there, but after it by UTF-8 bytes. In the last row \xff and \xfe are
    // both invalid UTF-8 and decode to the same replacement character, so two different paths
    // become one name.
    const struct {
        const char* what;
        Entries entries;
    } cases[] = {
        {"empty", {}},
        {"plain", {{"/music/a.flac", measured(440.0, 0.95)}}},
        {"every flag",
         {{"/music/b.flac", ambiguous}, {"/music/a.flac", verified}, {"/music/c.mp3", confirmedOnly}}},
        {"numbers", {{"/m/odd", odd}, {"/m/nan", notFinite}, {"/m/zero", zeros}, {"/m/huge", huge}}},
        {"kept file estimates", {{"/m/estimated.flac", estimated}, {"/m/undecided.mp3", undecided}}},
        {"escapes",
         {{"/m/quote\"back\\slash/tab\tnew\nline\r\b\f.flac", measured(441, 0.5)},
          {std::string("/m/ctl\x01\x1f\x7f/x.flac"), measured(442, 0.5)},
          {"C:\\Users\\me\\Music\\a.flac", measured(443, 0.5)}}},
        {"unicode",
         {{"/音乐/周杰伦 - 晴天.flac", measured(439.9, 0.8)},
          {"/música/ça.mp3", measured(440.1, 0.8)},
          {"/m/\U0001F3B5 emoji.flac", measured(440.2, 0.8)},
          {"/m/\uFF21 wide.flac", measured(440.3, 0.8)}}},
        {"not UTF-8", {{std::string("/m/\xff\xfe.flac"), measured(444, 0.9)}, {"/m/ok.flac", measured(445, 0.9)}}},
        {"equal after decoding",
         {{std::string("/m/\xff.flac"), measured(446, 0.9)}, {std::string("/m/\xfe.flac"), measured(447, 0.9)}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(directText(c.entries), test::documentCacheText(c.entries)) << c.what;
}

TEST(CacheJsonTest, ALargeWriteLeavesTheSameValidFileEveryTime)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.path() + "/detect_cache_v5.json";
    Entries entries;
    // The index sets the path and the time, so no two entries collide, while frequencies run from
    // 430 to about 443.69 and repeat after 1000. The flag periods 5, 3 and 11 share no factor, so
    // each combination of the three flags turns up within 165 entries.
    for (int i = 0; i < int(MeasurementCache::kFloorEntries); ++i) {
        CacheEntry e = measured(430 + (i % 1000) * 0.0137, 0.4 + (i % 7) * 0.1, 1767225600000 + i);
        e.ambiguous = i % 5 == 0;
        e.altHz = e.ambiguous ? e.hz * 1.0594630943592953 : 0;
        e.confirmed = i % 3 == 0;
        e.verifiedCopy = i % 11 == 0;
        entries.emplace_back("/音乐/库/" + std::to_string(i) + " 歌.flac", e);
    }
    const QByteArray seed = directText(entries);
    // The seed is checked against the document first, so that a difference found after the save
    // comes from loading or saving, not from the writer.
    ASSERT_EQ(seed, test::documentCacheText(entries));
    {
        // The inner scope closes the file, which flushes it to disk before the cache reads it.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(seed), seed.size());
    }
    MeasurementCache cache(file, dir.path() + "/save_verify.log");
    cache.ensureLoaded();
    // The count must match before anything is saved: a cache filled to exactly `kFloorEntries` has
    // to keep all of them.
    ASSERT_EQ(cache.size(), MeasurementCache::kFloorEntries);
    for (int round = 0; round < 2; ++round) { // the second write reuses the first one's buffers
        cache.save();
        QFile in(file);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        const QByteArray written = in.readAll();
        // Nothing was changed since loading, so the saved bytes must equal the seed. That holds
        // only if numbers, flags and order all survive the way through memory.
        EXPECT_EQ(written, seed) << "round " << round;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(written, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError);
        // Counting the names in the parsed object shows that the entries are still separate
        // members.
        EXPECT_EQ(doc.object().size(), qsizetype(MeasurementCache::kFloorEntries));
    }
    EXPECT_EQ(MeasurementCache::readFile(file).size(), MeasurementCache::kFloorEntries);
}

// The entries a text gives, in the order read; nullopt when the reader refuses it.
std::optional<Entries> readText(const QByteArray& text)
{
    Entries read;
    // Entries arrive one at a time while the text is still being read. Those gathered before
    // damage is found are dropped with the local vector, so a refused text gives `nullopt` and not
    // a partial list.
    if (!readCacheJson(text, [&read](std::string&& path, CacheEntry&& entry) {
            read.emplace_back(std::move(path), std::move(entry));
        }))
        return std::nullopt;
    return read;
}

// What a file holds, read a member at a time, is what QJsonDocument reads in it: the
// same entries as in the document's own compact form of the text, and nothing when the
// document refuses the text (then no entry of a damaged file is kept).
TEST(CacheJsonTest, TheReaderFindsWhatQJsonDocumentFindsAndRefusesWhatItRefuses)
{
    const QByteArray written = directText({{"/音乐/a \"b\".flac", measured(440.5, 0.9)},
                                           {"/m/c.flac", measured(441, 0.5)}});
    // A reader that called itself for each bracket would need a hundred thousand nested calls for
    // this text, so it also guards against running out of stack.
    const QByteArray deep = "{\"a\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
    const struct {
        const char* what;
        QByteArray text;
    } cases[] = {
        {"a file the player wrote", written},
        {"an empty object", "{}"},
        {"blanks and a byte-order mark", "\xef\xbb\xbf \r\n{ \"/a\" :\t{ \"hz\" : 440 , \"sm\":\"1|2\" } }\n"},
        {"escaped names and members", "{\"/\\u6b4c\\\"x\\\\.flac\":{\"h\\u007a\":441,\"md5\":\"ab\\/cd\"}}"},
        {"members that are not entries are skipped", "{\"/n\":1,\"/s\":\"x\",\"/l\":[1,{\"hz\":3}],\"/e\":{\"hz\":2},\"/z\":null}"},
        {"the last of equal paths counts", "{\"/a\":{\"hz\":1},\"/b\":{\"hz\":2},\"/a\":{\"hz\":3}}"},
        {"the last of equal members counts", "{\"/a\":{\"hz\":1,\"hz\":\"x\",\"conf\":2,\"conf\":0.5}}"},
        {"members of the wrong type read as missing", "{\"/a\":{\"hz\":\"440\",\"rc\":1,\"sm\":5,\"fe\":[],\"lu\":true}}"},
        {"a kept estimate, and unknown members inside it",
         "{\"/a\":{\"fe\":{\"k\":\"x\",\"fc\":3.5,\"z\":{\"q\":[]},\"ok\":true},\"hz\":440}}"},
        {"brackets and braces inside strings", "{\"/a{[\":{\"sm\":\"}]\\\"{\",\"x\":\"[\"}}"},
        {"numbers as the document reads them", "{\"/a\":{\"hz\":1.,\"conf\":-0,\"ah\":1E+2,\"lu\":1767225600123.0}}"},
        {"a raw tab in a name", "{\"/a\\tb\tc\":{\"hz\":1}}"},
        {"not an object", "[1,2,3]"},
        {"a number", "440"},
        {"empty", ""},
        {"cut in a value", "{\"a\": {\"hz\": 44"},
        {"cut in a name", "{\"/a\":{\"hz\":1},\"/b"},
        {"cut after a comma", "{\"/a\":{\"hz\":1},"},
        {"no closing brace", "{\"/a\":{\"hz\":1}"},
        {"a trailing comma", "{\"/a\":{\"hz\":1},}"},
        {"something after the object", "{\"/a\":{\"hz\":1}} x"},
        {"a second object", "{\"/a\":{\"hz\":1}}{}"},
        {"no colon", "{\"/a\" {\"hz\":1}}"},
        {"a name that is no string", "{/a:{\"hz\":1}}"},
        {"two values", "{\"/a\":1 2}"},
        {"damage inside an entry", "{\"/a\":{\"hz\":1},\"/b\":{\"hz\":01}}"},
        {"brackets that do not pair", "{\"/a\":{\"x\":[}]}}"},
        {"not UTF-8", "\xff\xfe"},
        {"not UTF-8 in a name", "{\"/\xff\":{\"hz\":1}}"},
        {"a bad literal", "{\"/a\":{\"rc\":tru}}"},
        {"nested past any limit", deep},
    };
    for (const auto& c : cases) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(c.text, &error);
        // A text can parse well and still be refused: "[1,2,3]" is valid JSON, but a cache file
        // must be an object at the top.
        const bool documentReads = error.error == QJsonParseError::NoError && doc.isObject();
        const std::optional<Entries> read = readText(c.text);
        // This has to be an assertion: the lines below dereference `read`, which is empty if the
        // reader refused a text the document accepts.
        ASSERT_EQ(read.has_value(), documentReads) << c.what;
        if (!documentReads)
            continue;
        // The same reader runs on the document's compact form, where blanks, escapes and repeated
        // names have been resolved. If the reader handles those itself, both routes give the same
        // entries; for the row with two "hz" members, the second one, a string, must win over the
        // number 1 in both.
        const std::optional<Entries> fromDocument = readText(doc.toJson(QJsonDocument::Compact));
        ASSERT_TRUE(fromDocument) << c.what;
        // Entries compare by their text, which takes the last of equal paths, as the
        // document does.
        EXPECT_EQ(directText(*read), directText(*fromDocument)) << c.what;
    }
}

// What the player writes it reads back unchanged, for every kind of entry.
TEST(CacheJsonTest, AWrittenTextReadsBackToTheSameEntries)
{
    // The flags are all set at once, in the entry and in its estimate, although `ok` and
    // `noReference` would hardly meet in practice. A flag lost in reading would otherwise look
    // like one that was never set.
    CacheEntry estimated = measured(440.1, 0.93);
    estimated.confirmed = true;
    estimated.ambiguous = true;
    estimated.altHz = 466.2;
    estimated.verifiedCopy = true;
    estimated.estimate = FileEstimateRecord{.analysis = "offset1/s90/w3/r1/m1",
                                            .ok = true,
                                            .noReference = true,
                                            .ambiguous = true,
                                            .refHz = 440.10000000000002,
                                            .confidence = 0.9312345678901234,
                                            .spreadCents = 2.5,
                                            .altHz = 466.2,
                                            .frameCount = 483};
    // The paths differ from one another and the times include -1 and a value far beyond 32 bits,
    // so each entry must come back on its own with its time intact.
    const Entries entries = {
        {"/音乐/周杰伦 - 晴天.flac", measured(439.9, 0.8)},
        {"/m/quote\"back\\slash/tab\tnew\nline\r\b\f.flac", measured(441, 0.5, -1)},
        {"/m/\U0001F3B5 emoji.flac", estimated},
        {"/m/huge", measured(9007199254740992.0, 1e-17, 4102444800000)},
    };
    const QByteArray text = directText(entries);
    const std::optional<Entries> read = readText(text);
    ASSERT_TRUE(read);
    // The count is compared apart from the text, because writing merges equal paths and would hide
    // an entry delivered twice.
    ASSERT_EQ(read->size(), entries.size());
    EXPECT_EQ(directText(*read), text);
    // The entry is looked up by path because the written order need not be the order of `entries`.
    const auto at = std::find_if(read->begin(), read->end(), [](const auto& e) { return e.first == "/m/\U0001F3B5 emoji.flac"; });
    ASSERT_NE(at, read->end());
    // Comparing texts cannot reveal a field that writer and reader both leave out, so a few values
    // are checked directly against what was put in.
    EXPECT_EQ(at->second.estimate.analysis, "offset1/s90/w3/r1/m1");
    EXPECT_EQ(at->second.estimate.frameCount, 483);
    EXPECT_EQ(at->second.lastUsedMs, 1767225600123);
}

} // namespace
} // namespace aurel
