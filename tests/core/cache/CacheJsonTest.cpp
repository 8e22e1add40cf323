#include "core/cache/CacheJson.h"
#include "core/cache/MeasurementCache.h"

#include "tests/support/DocumentCacheText.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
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
    CacheEntry confirmedOnly = measured(438.123456789012345, 0.3);
    confirmedOnly.confirmed = true;
    CacheEntry odd = measured(1e-7, 1.25e21);
    odd.stamp = "";
    odd.lastUsedMs = -1;
    CacheEntry notFinite = measured(std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity());
    CacheEntry zeros = measured(-0.0, 0.0, 0);
    CacheEntry huge = measured(9007199254740992.0, 9007199254740994.0, 4102444800000);
    CacheEntry estimated = measured(440.1, 0.93);
    estimated.confirmed = true;
    estimated.estimate = FileEstimateRecord{.analysis = "offset1/s90/w3/r1/m1",
                                            .ok = true,
                                            .refHz = 440.10000000000002,
                                            .confidence = 0.9312345678901234,
                                            .spreadCents = 2,
                                            .frameCount = 483};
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
    for (int i = 0; i < int(MeasurementCache::kFloorEntries); ++i) {
        CacheEntry e = measured(430 + (i % 1000) * 0.0137, 0.4 + (i % 7) * 0.1, 1767225600000 + i);
        e.ambiguous = i % 5 == 0;
        e.altHz = e.ambiguous ? e.hz * 1.0594630943592953 : 0;
        e.confirmed = i % 3 == 0;
        e.verifiedCopy = i % 11 == 0;
        entries.emplace_back("/音乐/库/" + std::to_string(i) + " 歌.flac", e);
    }
    const QByteArray seed = directText(entries);
    ASSERT_EQ(seed, test::documentCacheText(entries));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(seed), seed.size());
    }
    MeasurementCache cache(file, dir.path() + "/save_verify.log");
    cache.ensureLoaded();
    ASSERT_EQ(cache.size(), MeasurementCache::kFloorEntries);
    for (int round = 0; round < 2; ++round) { // the second write reuses the first one's buffers
        cache.save();
        QFile in(file);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        const QByteArray written = in.readAll();
        EXPECT_EQ(written, seed) << "round " << round;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(written, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError);
        EXPECT_EQ(doc.object().size(), qsizetype(MeasurementCache::kFloorEntries));
    }
    EXPECT_EQ(MeasurementCache::readFile(file).size(), MeasurementCache::kFloorEntries);
}

} // namespace
} // namespace aurel
