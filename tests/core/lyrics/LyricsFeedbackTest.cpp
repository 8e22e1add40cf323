/*
 * Pins how a lyrics file picked by the user is read, how a report about a song is built, and how
 * the service's answer is judged and worded. The file test writes real files in several encodings
 * and compares status and decoded text. The report test parses the JSON again to check its fields,
 * and searches the raw bytes where the number format matters. The same lyrics constant serves as
 * file content and as upload, so its line breaks and Chinese text are tested on both ways.
 */
#include "core/lyrics/LyricsFeedback.h"
#include "tests/support/Utf8Text.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace aurel::lyrics {
namespace {

using test::u;

// The encoder is looked up by name, so this needs a Qt that has a GBK codec, unlike the built-in
// UTF encodings. The result is converted to bytes by the return, while the encoder still exists.
QByteArray gbk(const QString& text)
{
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

// Writes the mark FF FE and then each code unit with its low byte first: 晴, U+6674, becomes 74 66.
// Surrogate pairs need no special care, since QString already holds them as two units.
QByteArray utf16le(const QString& text)
{
    QByteArray bytes("\xFF\xFE", 2);
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

// The check does not end the test; a body that is no object gives an empty one, and the field
// checks that follow fail too.
QJsonObject parsed(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    EXPECT_TRUE(document.isObject()) << body.toStdString();
    return document.object();
}

const QString kLrc = u("[00:01.00]晴天\n[00:05.20]故事的小黄花\n");

TEST(LyricsFeedback, AChosenFileIsReadAsEveryLyricsFileAndMeasuredByItsOwnBytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A GBK file at the limit: its UTF-8 text is half as large again, and it still fits.
    QByteArray gbkAtLimit = gbk(u("[00:01.00]") + QString(u("晴")).repeated(32763));
    // The tag takes 10 bytes and each character two: 10 + 2 * 32763 = 65536. As UTF-8 the text is
    // 10 + 3 * 32763 = 98299 bytes, so measuring after decoding would refuse it.
    ASSERT_EQ(gbkAtLimit.size(), 65536);
    // The limit includes 65536 itself. Blanks around real text are kept, but a file of nothing
    // else is Empty, as is one with just a byte-order mark. A mark is not part of the returned
    // text.
    const struct {
        const char* what;
        QByteArray bytes;
        FeedbackFile::Status status;
        QString text;
    } cases[] = {
        {"UTF-8 as it is", kLrc.toUtf8(), FeedbackFile::Status::Ok, kLrc},
        {"GBK, as old Chinese editors save it", gbk(kLrc), FeedbackFile::Status::Ok, kLrc},
        {"UTF-16 with its mark", utf16le(kLrc), FeedbackFile::Status::Ok, kLrc},
        {"UTF-8 with a mark, which is not text", "\xEF\xBB\xBF" + kLrc.toUtf8(), FeedbackFile::Status::Ok, kLrc},
        {"untrimmed", "\n  " + kLrc.toUtf8() + "  \n", FeedbackFile::Status::Ok, u("\n  ") + kLrc + u("  \n")},
        {"exactly 64 KB", QByteArray(65536, 'a'), FeedbackFile::Status::Ok, QString(65536, QLatin1Char('a'))},
        {"64 KB of GBK", gbkAtLimit, FeedbackFile::Status::Ok, u("[00:01.00]") + QString(u("晴")).repeated(32763)},
        {"one byte over 64 KB", QByteArray(65537, 'a'), FeedbackFile::Status::TooLarge, QString()},
        {"blanks and line breaks only", " \n\t\r\n  \n", FeedbackFile::Status::Empty, QString()},
        {"nothing at all", QByteArray(), FeedbackFile::Status::Empty, QString()},
        {"a byte-order mark only", "\xFF\xFE", FeedbackFile::Status::Empty, QString()},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QStringLiteral("case%1.lrc").arg(n++));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(c.bytes), c.bytes.size());
        // QFile buffers its writes, so the file must be closed before it is read by its path.
        file.close();
        const FeedbackFile read = readFeedbackFile(path);
        EXPECT_EQ(int(read.status), int(c.status));
        // For the other statuses the text is left unchecked, so nothing should rely on it.
        if (c.status == FeedbackFile::Status::Ok) {
            EXPECT_EQ(read.text, c.text);
        }
    }

    // A missing file and a folder are Unreadable, which keeps them apart from a file that was read
    // and is Empty.
    EXPECT_EQ(int(readFeedbackFile(dir.filePath(QStringLiteral("missing.lrc"))).status),
              int(FeedbackFile::Status::Unreadable));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.lrc")));
    EXPECT_EQ(int(readFeedbackFile(dir.filePath(QStringLiteral("folder.lrc"))).status),
              int(FeedbackFile::Status::Unreadable));
    // A FIFO would block the window until someone writes to it: it is not read.
    const QString fifo = dir.filePath(QStringLiteral("fifo.lrc"));
    // The mode lets the owner read the pipe, so the refusal has to come from the file type and not
    // from its permissions.
    ASSERT_EQ(::mkfifo(fifo.toUtf8().constData(), 0600), 0);
    EXPECT_EQ(int(readFeedbackFile(fifo).status), int(FeedbackFile::Status::Unreadable));
}

TEST(LyricsFeedback, AReportNamesTheSongTheReasonAndTheDeviceAndOnlyAnUploadCarriesLyrics)
{
    const ServiceSong song{u("晴天"), u("周杰伦"), u("叶惠美"), 269.5};
    const struct {
        FeedbackReason reason;
        const char* name;
        bool carriesLrc;
    } cases[] = {
        {FeedbackReason::NotMatch, "notmatch", false},
        {FeedbackReason::Timing, "timing", false},
        {FeedbackReason::Upload, "upload", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lyrics are passed for all three reasons, so feedbackBody() itself must drop them for
        // the two that carry none.
        const QByteArray body = feedbackBody(song, c.reason, u("dc-1"), kLrc);
        EXPECT_FALSE(body.contains('\n')) << "compact JSON";
        const QJsonObject object = parsed(body);
        QStringList keys{u("album"), u("artist"), u("dc"), u("duration"), u("reason"), u("title")};
        if (c.carriesLrc)
            keys.append(u("lrc"));
        // QJsonObject returns its keys sorted, so the appended "lrc" has to move between
        // "duration" and "reason" before the lists can match.
        keys.sort();
        EXPECT_EQ(object.keys(), keys);
        EXPECT_EQ(object.value(u("title")).toString(), u("晴天"));
        EXPECT_EQ(object.value(u("artist")).toString(), u("周杰伦"));
        EXPECT_EQ(object.value(u("album")).toString(), u("叶惠美"));
        EXPECT_EQ(object.value(u("reason")).toString(), QLatin1String(c.name));
        EXPECT_EQ(object.value(u("dc")).toString(), u("dc-1"));
        // 269.5 seconds must go up to 270; cutting off the fraction would give 269.
        EXPECT_TRUE(body.contains("\"duration\":270")) << "whole seconds, rounded: " << body.toStdString();
        if (c.carriesLrc) {
            EXPECT_EQ(object.value(u("lrc")).toString(), kLrc) << "the file's text unchanged";
        }
    }
    // A length that rounds to zero still keeps its field, and empty artist, album, device and
    // lyrics are accepted.
    const ServiceSong unknownLength{u("x"), QString(), QString(), 0.4};
    EXPECT_TRUE(feedbackBody(unknownLength, FeedbackReason::Timing, QString(), QString()).contains("\"duration\":0"));
}

TEST(LyricsFeedback, OnlyAnOkFromTheServiceCountsAsReceived)
{
    // "ok" has to be the JSON value true: the number 1 and the text "true" do not count. Extra
    // fields do no harm, but an object wrapped in an array is not unpacked.
    const struct {
        const char* body;
        bool accepted;
    } cases[] = {
        {R"({"ok":true})", true},
        {R"({"ok":true,"id":7})", true},
        {R"({"ok":false})", false},
        {R"({"ok":1})", false},
        {R"({"ok":"true"})", false},
        {R"({})", false},
        {"", false},
        {"<html>502 Bad Gateway</html>", false},
        {R"([{"ok":true}])", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(serviceAccepted(c.body), c.accepted) << c.body;

    EXPECT_EQ(feedbackResultText(FeedbackReason::NotMatch, true), u("✅ 收到，谢谢！会尽快修这首的歌词"));
    EXPECT_EQ(feedbackResultText(FeedbackReason::Timing, true), u("✅ 收到，谢谢！会尽快修这首的时间轴"));
    EXPECT_EQ(feedbackResultText(FeedbackReason::Upload, true), u("✅ 收到，审核通过后这首就用你的歌词"));
    // The failure text is the same for all three reasons, while the success texts above each say
    // what happens next.
    for (const FeedbackReason reason : {FeedbackReason::NotMatch, FeedbackReason::Timing, FeedbackReason::Upload})
        EXPECT_EQ(feedbackResultText(reason, false), u("⚠️ 反馈没提交成功（网络问题），稍后再试一次"));
}

} // namespace
} // namespace aurel::lyrics
