/*
 * Pins the sharing switch, the daily count, the marker files, the probe and the upload for songs
 * whose lyrics can be offered to a shared library. The first two tests go through the persistent
 * settings and read the keys back directly, so the stored text is fixed as well as the behaviour.
 * The marker test uses a temporary folder of its own. The last two feed fixed strings to the URL,
 * body and reply functions, so no network is needed.
 */
#include "core/lyrics/LyricsContribution.h"
#include "tests/support/Utf8Text.h"
#include "platform/settings/Settings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace aurel::lyrics {
namespace {

using test::u;

// A file that cannot be opened gives an empty array, so a missing marker shows up as a failed
// comparison.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(LyricsContribution, SharingIsOnUntilTheUserSaysNo)
{
    const struct {
        const char* stored; // nullptr: no value
        bool on;
    } cases[] = {{nullptr, true}, {"1", true}, {"0", false}, {"", true}, {"yes", true}, {"00", true}};
    // Sharing is off for the exact text "0" and on for the other values here, even "00" and an
    // empty one. The inner block lets go of the settings handle before lyricSharingOn() looks the
    // value up.
    for (const auto& c : cases) {
        {
            const auto settings = openSettings();
            if (c.stored)
                settings->setValue(u("lyricContrib"), QString::fromLatin1(c.stored));
            else
                settings->remove(u("lyricContrib"));
        }
        EXPECT_EQ(lyricSharingOn(), c.on) << (c.stored ? c.stored : "(none)");
    }
    setLyricSharing(false);
    EXPECT_EQ(openSettings()->value(u("lyricContrib")).toString(), u("0")) << "the settings page reads the same text";
    setLyricSharing(true);
    EXPECT_EQ(openSettings()->value(u("lyricContrib")).toString(), u("1"));

    // This needs settings in which the question was not asked before; switching sharing off and on
    // above must not count as asking.
    EXPECT_FALSE(contributionQuestionAsked());
    setContributionQuestionAsked();
    EXPECT_TRUE(contributionQuestionAsked());
    EXPECT_EQ(openSettings()->value(u("lyricContribAsked")).toInt(), 1);
}

TEST(LyricsContribution, TheDailyCountStartsAgainOnANewDay)
{
    const QDate monday(2024, 3, 4);
    // Asking for the count also writes: the day is stored although nothing has been counted yet.
    EXPECT_EQ(contributionsToday(monday), 0);
    EXPECT_EQ(openSettings()->value(u("lyricContribDay")).toString(), u("20240304"));
    for (int i = 0; i < 3; ++i)
        countContribution(monday);
    EXPECT_EQ(contributionsToday(monday), 3);
    EXPECT_EQ(openSettings()->value(u("lyricContribN")).toInt(), 3);

    // The stored 20240304 no longer matches, so the query itself moves the day on and sets the
    // count from 3 back to 0.
    const QDate tuesday = monday.addDays(1);
    EXPECT_EQ(contributionsToday(tuesday), 0) << "the day after, counting restarts";
    EXPECT_EQ(openSettings()->value(u("lyricContribDay")).toString(), u("20240305"));
    EXPECT_EQ(openSettings()->value(u("lyricContribN")).toInt(), 0);
    countContribution(tuesday);
    EXPECT_EQ(contributionsToday(tuesday), 1);
    // The first upload of a day nobody looked at yet counts for that day, not the last.
    countContribution(tuesday.addDays(5));
    // No query came between the two days, so countContribution() has to notice the change itself;
    // otherwise this would be 2.
    EXPECT_EQ(contributionsToday(tuesday.addDays(5)), 1);
}

TEST(LyricsContribution, AMarkedSongIsHandledAndTheMarkerSaysHow)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString key = lyricsCacheKey(u("晴天"), u("周杰伦"));
    // The marker is named after the cache key and lies directly in the folder.
    const QString marker = dir.path() + u("/") + key + u(".probe");
    EXPECT_FALSE(contributionHandled(dir.path(), key));
    markContributionDeclined(dir.path(), key);
    EXPECT_TRUE(contributionHandled(dir.path(), key));
    EXPECT_EQ(readFile(marker), QByteArray("declined"));

    const QDateTime when(QDate(2024, 3, 4), QTime(21, 30, 5));
    // The whole file is compared afterwards, so the time must replace "declined" and not be
    // appended to it.
    markContributionSent(dir.path(), key, when);
    EXPECT_EQ(readFile(marker), QByteArray("2024-03-04T21:30:05"));
    EXPECT_FALSE(contributionHandled(dir.path(), lyricsCacheKey(u("晴天"), QString()))) << "per title and artist";
}

TEST(LyricsContribution, TheProbeAsksByTitleAndArtistAndOnlyAMissingSongIsOffered)
{
    // The base's trailing slash must not double. A bare plus is often decoded as a space and a
    // bare ampersand would start a new parameter, so both are escaped.
    EXPECT_EQ(lyricsProbeUrl(u("http://127.0.0.1:8080/"), u("A+B & C"), u("周杰伦")).toString(QUrl::FullyEncoded),
              u("http://127.0.0.1:8080/lyric?title=A%2BB%20%26%20C&artist=%E5%91%A8%E6%9D%B0%E4%BC%A6&probe=1"));
    EXPECT_EQ(lyricsProbeUrl(u("https://lyrics.example/api"), u("x"), QString()).toString(QUrl::FullyEncoded),
              u("https://lyrics.example/api/lyric?title=x&probe=1"));
    // An invalid URL is the sign that there is nothing to ask: the base needs a web scheme and a
    // host.
    for (const char* base : {"", "ftp://host", "not a url", "http://"})
        EXPECT_FALSE(lyricsProbeUrl(QString::fromLatin1(base), u("x"), QString()).isValid()) << base;

    // Missing needs "probe":true together with a "found" that is false or absent. Without the
    // probe mark even "found":false proves nothing, and a body that is not JSON must not lead to
    // an offer.
    const struct {
        const char* body;
        bool missing;
    } cases[] = {
        {R"({"probe":true,"found":false})", true},
        {R"({"probe":true})", true},
        {R"({"probe":true,"found":true})", false},
        {R"({"probe":false,"found":false})", false},
        {R"({"found":false})", false},
        {"", false},
        {"<html>error</html>", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(probeSaysMissing(c.body), c.missing) << c.body;
}

TEST(LyricsContribution, TheUploadCarriesTheSongTheDeviceAndTheLyricsMarkedAsAutomatic)
{
    const ServiceSong song{u("晴天"), u("周杰伦"), u("叶惠美"), 269.4};
    const QString lrc = u("[00:01.00]故事的小黄花\n");
    const QByteArray body = contributionBody(song, u("dc-7"), lrc);
    // The lyrics end in a line break, which JSON has to escape; the lrc check below shows that it
    // comes back intact.
    EXPECT_FALSE(body.contains('\n'));
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    // QJsonObject lists its keys sorted, hence the alphabetical order here. An extra field fails
    // this as much as a missing one.
    EXPECT_EQ(object.keys(), QStringList({u("album"), u("artist"), u("auto"), u("dc"), u("duration"), u("lrc"),
                                          u("reason"), u("title")}));
    EXPECT_EQ(object.value(u("reason")).toString(), u("upload"));
    // The raw bytes are searched because the type matters: a quoted "1" for auto would not match.
    EXPECT_TRUE(body.contains("\"auto\":1") && body.contains("\"duration\":269")) << body.toStdString();
    EXPECT_EQ(object.value(u("dc")).toString(), u("dc-7"));
    EXPECT_EQ(object.value(u("lrc")).toString(), lrc);
    EXPECT_EQ(object.value(u("title")).toString(), u("晴天"));

    // Status 429 decides by itself, even with an empty body. With status 200 the "ok" value
    // decides, and status 0 with no body is a plain failure.
    const struct {
        int status;
        const char* body;
        ContributionOutcome outcome;
    } replies[] = {
        {200, R"({"ok":true})", ContributionOutcome::Shared},
        {429, R"({"error":"too many"})", ContributionOutcome::RateLimited},
        {429, "", ContributionOutcome::RateLimited},
        {200, R"({"ok":false})", ContributionOutcome::Failed},
        {500, R"({"ok":false})", ContributionOutcome::Failed},
        {0, "", ContributionOutcome::Failed},
    };
    for (const auto& r : replies)
        EXPECT_EQ(int(readContributionReply(r.status, r.body)), int(r.outcome)) << r.status << " " << r.body;
    EXPECT_EQ(contributionSharedText(u("晴天")), u("已把《晴天》的歌词匿名共享到歌词库，审核通过后大家都能用"));
}

} // namespace
} // namespace aurel::lyrics
