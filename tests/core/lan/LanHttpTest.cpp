/*
 * Checks the HTTP side of a LanServer over real loopback connections: songs and byte ranges,
 * routes, refused methods, names that lead out of the share, and heads that are broken, too large
 * or too slow. The fixture lays out files and links in a temporary folder, attaches the log
 * collector, then starts the server on a port chosen by the system. A request goes out through
 * get() or exchange(), parse() splits the raw reply, and the parts are compared with bytes the
 * test computes itself. The tests at the end call the range and name functions directly, without a
 * server.
 */
#include "core/lan/LanHttp.h"

#include "core/lan/ByteRange.h"
#include "core/lan/LanServer.h"
#include "tests/core/lan/LanFixtures.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/socket.h>

#include <chrono>

namespace aurel {
namespace {

using test::ClientSocket;
using test::exchange;
using test::LogLines;
using test::loopbackOptions;

// A reply split into its parts.
struct Answer {
    // Stays empty, like the other parts, when the reply has no complete head, so a dropped
    // connection fails on the status line.
    QByteArray statusLine;
    QList<QByteArray> headers; // in the order sent
    QByteArray body;
};

Answer parse(const QByteArray& raw)
{
    Answer a;
    const qsizetype end = raw.indexOf("\r\n\r\n");
    if (end < 0)
        return a;
    // Lines end in CR LF; splitting at LF leaves the CR, which trimmed() removes.
    QList<QByteArray> lines = raw.left(end).split('\n');
    for (QByteArray& line : lines)
        line = line.trimmed();
    a.statusLine = lines.value(0);
    a.headers = lines.mid(1);
    // Skips the four bytes CR LF CR LF. The body may be binary and is kept as it came.
    a.body = raw.mid(end + 4);
    return a;
}

// Each byte is 7 above the last modulo 251, so a file with seed 1 starts 1, 8, 15. The pattern
// repeats after 251 bytes, a prime, so data shifted by a power of two, such as a misplaced chunk,
// does not match.
QByteArray bytePattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + seed) % 251);
    return bytes;
}

class LanHttpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        const QDir root(dir_.path());
        ASSERT_TRUE(root.mkpath("share/sub") && root.mkpath("outside") && root.mkpath("lib"));
        song_ = bytePattern(1000, 1);
        write("share/song.mp3", song_);
        write("share/empty.wav", {});
        write("share/sub/deep.flac", bytePattern(300, 2));
        write("share/notes.txt", "not audio");
        big_ = bytePattern(600000, 3); // more than two chunks
        write("share/big.ogg", big_);
        // The marker cannot occur in a byte pattern, where neighbours step up by 7 modulo 251 (S
        // to E goes down by 14). Finding it in a reply therefore means the outside file was sent.
        secret_ = QByteArray("SECRET-") + bytePattern(500, 4);
        write("outside/secret.mp3", secret_);
        write("lib/track.ogg", bytePattern(400, 5));
        // This link leads out of the share and the next one stays within it: the first must be
        // refused, the second served.
        ASSERT_TRUE(QFile::link(path("outside/secret.mp3"), path("share/link.mp3")));
        ASSERT_TRUE(QFile::link(path("share/song.mp3"), path("share/inner.mp3")));

        server_ = std::make_unique<LanServer>(loopbackOptions());
        // Connected before the server starts, so the lines of the first request are collected too.
        log_ = std::make_unique<LogLines>(*server_);
        server_->setSharedFolder(path("share"));
        // track.ogg lies outside the share, so it can be reached only through the library, by its
        // bare file name.
        server_->setPlaylistFiles({path("lib/track.ogg")});
        ASSERT_TRUE(server_->start(0, 0).serving());
    }

    QString path(const QString& relative) const { return dir_.path() + "/" + relative; }
    void write(const QString& relative, const QByteArray& bytes)
    {
        QFile f(path(relative));
        // A failed ASSERT ends this helper only; the caller goes on with the failure recorded.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // extraHeaders must bring its own line ends, because the blank line that closes the head
    // follows it directly.
    QByteArray get(const QByteArray& target, const QByteArray& extraHeaders = {}, bool* closed = nullptr)
    {
        return exchange(server_->httpPort(), "GET " + target + " HTTP/1.1\r\nHost: pc\r\n" + extraHeaders + "\r\n",
                        closed);
    }

    // Declared first and so destroyed last: the files outlive the server that reads them.
    QTemporaryDir dir_;
    QByteArray song_, big_, secret_;
    std::unique_ptr<LanServer> server_;
    std::unique_ptr<LogLines> log_;
};

TEST_F(LanHttpTest, PingAnswersWithItsExactHead)
{
    // The whole reply is compared, so header order and spacing count too; 8 is the length of
    // AUREL-OK.
    EXPECT_EQ(get("/ping"), "HTTP/1.1 200 OK\r\nServer: aurel-lan/1.0\r\nContent-Type: text/plain\r\n"
                            "Content-Length: 8\r\nConnection: close\r\n\r\nAUREL-OK");
    // A route is logged with two blanks after GET and no range; the line of a served file has one
    // blank there and ends in its range.
    EXPECT_EQ(log_->lines().last(), "📥 GET  ping");
}

TEST_F(LanHttpTest, RangesOfASongAreServedByteForByte)
{
    struct Case {
        const char* what;
        QByteArray range; // empty: no Range header
        int status;
        qint64 first, last; // of the 1000-byte song; for 416 unused
    };
    // There are three outcomes. A usable range gives 206; one that is malformed or ends before it
    // starts is ignored and gives the whole song with 200; a well-formed one that selects no byte
    // gives 416. For 1000 bytes, -500 starts at 1000 - 500 = 500, and -5000 is cut to 0-999 yet
    // still answered with 206.
    const Case cases[] = {
        {"no range", "", 200, 0, 999},
        {"the first two bytes", "0-1", 206, 0, 1},
        {"from 100 to the end", "100-", 206, 100, 999},
        {"the last 500 bytes", "-500", 206, 500, 999},
        {"more than the file from the end", "-5000", 206, 0, 999},
        {"an end past the file", "500-99999", 206, 500, 999},
        {"an end before the start is no range: the whole song", "100-50", 200, 0, 999},
        {"last before first, small numbers", "5-1", 200, 0, 999},
        {"two dashes are no range", "--1", 200, 0, 999},
        {"a signed start is no range", "+5-", 200, 0, 999},
        {"letters after the end are no range", "5-9x", 200, 0, 999},
        {"a dash alone is no range", "-", 200, 0, 999},
        {"the last byte", "999-999", 206, 999, 999},
        {"no dash", "abc", 200, 0, 999},
        {"nothing from the end", "-0", 416, 0, 0},
        {"a start at the end", "1000-", 416, 0, 0},
        {"a start far past the end", "5000-6000", 416, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer a = parse(get("/song.mp3", c.range.isEmpty() ? QByteArray() : "Range: bytes=" + c.range + "\r\n"));
        if (c.status == 416) {
            EXPECT_EQ(a.statusLine, "HTTP/1.1 416 Error");
            // With no range to name, Content-Range carries only the real size, 1000. The 33 is the
            // length of the JSON text checked below.
            EXPECT_EQ(a.headers, (QList<QByteArray>{"Server: aurel-lan/1.0",
                                                    "Content-Type: application/json; charset=utf-8",
                                                    "Content-Range: bytes */1000", "Content-Length: 33",
                                                    "Connection: close"}));
            EXPECT_EQ(a.body, "{\"error\":\"range not satisfiable\"}");
            continue;
        }
        // Both ends are included, so 0-1 is 2 bytes and 999-999 is 1.
        const QByteArray length = QByteArray::number(c.last - c.first + 1);
        QList<QByteArray> headers{"Server: aurel-lan/1.0", "Content-Type: audio/mpeg", "Accept-Ranges: bytes"};
        // Content-Range belongs between Accept-Ranges and Content-Length; the list comparison
        // below holds the server to that order.
        if (c.status == 206) {
            EXPECT_EQ(a.statusLine, "HTTP/1.1 206 Partial Content");
            headers.append("Content-Range: bytes " + QByteArray::number(c.first) + "-" + QByteArray::number(c.last)
                           + "/1000");
        } else {
            EXPECT_EQ(a.statusLine, "HTTP/1.1 200 OK");
        }
        headers.append("Content-Length: " + length);
        headers.append("Connection: close");
        EXPECT_EQ(a.headers, headers);
        EXPECT_EQ(a.body, song_.mid(c.first, c.last - c.first + 1));
    }
}

TEST_F(LanHttpTest, FilesOfEveryKindAndSizeAreStreamedWhole)
{
    struct Case {
        const char* target;
        QByteArray contentType;
        QByteArray body;
    };
    // An encoded slash names the same file as a plain one, and a query after the name does not
    // change which file is found.
    const Case cases[] = {
        {"/big.ogg", "Content-Type: application/octet-stream", big_},
        {"/sub/deep.flac", "Content-Type: application/octet-stream", bytePattern(300, 2)},
        {"/sub%2Fdeep.flac", "Content-Type: application/octet-stream", bytePattern(300, 2)},
        {"/empty.wav", "Content-Type: audio/x-wav", {}},
        {"/track.ogg", "Content-Type: application/octet-stream", bytePattern(400, 5)}, // from the library
        {"/inner.mp3", "Content-Type: audio/mpeg", song_}, // a link that stays inside the folder
        {"/song.mp3?from=phone", "Content-Type: audio/mpeg", song_},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const Answer a = parse(get(c.target));
        EXPECT_EQ(a.statusLine, "HTTP/1.1 200 OK");
        // A file's 200 reply has Server, Content-Type, Accept-Ranges, Content-Length and
        // Connection in that order, hence the indexes 1 and 3. In a 206 reply index 3 would be
        // Content-Range.
        EXPECT_EQ(a.headers.value(1), c.contentType);
        EXPECT_EQ(a.headers.value(3), "Content-Length: " + QByteArray::number(c.body.size()));
        EXPECT_EQ(a.body.size(), c.body.size());
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing up to 600,000 bytes; the
        // size check above gives the readable hint.
        EXPECT_TRUE(a.body == c.body);
    }
    // The range asks for byte 0, which an empty file does not have, so the answer is 416, although
    // the same file without a range is a 200 of length 0.
    const Answer emptyRange = parse(get("/empty.wav", "Range: bytes=0-\r\n"));
    EXPECT_EQ(emptyRange.statusLine, "HTTP/1.1 416 Error");
    EXPECT_TRUE(emptyRange.headers.contains("Content-Range: bytes */0"));
    // A file sent whole is logged with its full range too; the last index is the size minus one.
    EXPECT_TRUE(log_->lines().contains("📥 GET big.ogg  0-599999/600000"));
    EXPECT_TRUE(log_->lines().contains("📥 GET sub/deep.flac  0-299/300"));
}

TEST_F(LanHttpTest, NoNameReachesAFileOutsideTheShare)
{
    // toPercentEncoding turns slashes into %2F as well, so the target shows no separators inside
    // the name until it is decoded.
    const QByteArray absolute = QUrl::toPercentEncoding(path("outside/secret.mp3"));
    const QByteArray targets[] = {
        "/../outside/secret.mp3",
        "/%2e%2e/outside/secret.mp3",
        "/%2E%2E%2Foutside%2Fsecret.mp3",
        "/sub/../../outside/secret.mp3",
        "/" + absolute,                         // "%2F..." : an absolute path after decoding
        "//" + path("outside/secret.mp3").toUtf8(), // leading slashes go: relative to the share
        "/link.mp3",                            // a symbolic link out of the folder
        "/sub/..%2f..%2foutside%2fsecret.mp3",
    };
    for (const QByteArray& target : targets) {
        SCOPED_TRACE(target.toStdString());
        const QByteArray raw = get(target);
        EXPECT_FALSE(raw.contains("SECRET-"));
        const Answer a = parse(raw);
        // The same reply as for a song that does not exist, so it does not reveal that there is a
        // file at that place.
        EXPECT_EQ(a.statusLine, "HTTP/1.1 404 Not Found");
        EXPECT_EQ(a.body, "{\"error\":\"file not found\"}");
    }
}

TEST_F(LanHttpTest, RoutesAndMethodsAnswerAsPhonesExpect)
{
    const QByteArray k405 = "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n";
    ASSERT_EQ(k405.size(), 54);
    const int before = log_->count();
    // The target is a real song, which leaves the method as the only reason to refuse. Methods are
    // case-sensitive, so get is turned down like POST.
    for (const char* method : {"HEAD", "POST", "PROPFIND", "get"})
        EXPECT_EQ(exchange(server_->httpPort(), QByteArray(method) + " /song.mp3 HTTP/1.1\r\n\r\n"), k405) << method;
    EXPECT_EQ(log_->count(), before) << "a refused method is not logged";

    struct Case {
        const char* target;
        QByteArray statusLine;
        QByteArray body; // empty: only the status is checked
    };
    // The two 404 texts differ in meaning: "file not found" answers an audio name with no file
    // behind it, "not found" a target that is neither a route nor an audio name, or that holds a
    // control character.
    const Case cases[] = {
        {"/list.json?x=1", "HTTP/1.1 200 OK", ""},
        {"///lists.json", "HTTP/1.1 200 OK", "{\"lists\":[],\"ok\":true}"},
        {"/LIST.JSON", "HTTP/1.1 404 Not Found", "{\"error\":\"not found\"}"},
        {"/convert432", "HTTP/1.1 501 Not Implemented", "{\"error\":\"use direct file URL playback instead\"}"},
        {"/", "HTTP/1.1 404 Not Found", "{\"error\":\"not found\"}"},
        {"/notes.txt", "HTTP/1.1 404 Not Found", "{\"error\":\"not found\"}"},
        {"/missing.mp3", "HTTP/1.1 404 Not Found", "{\"error\":\"file not found\"}"},
        {"/song%00.mp3", "HTTP/1.1 404 Not Found", "{\"error\":\"not found\"}"},
        {"/song.mp3%0D%0AX:%20y", "HTTP/1.1 404 Not Found", "{\"error\":\"not found\"}"},
        {"/so%01ng.mp3", "HTTP/1.1 404 Not Found", "{\"error\":\"not found\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const Answer a = parse(get(c.target));
        EXPECT_EQ(a.statusLine, c.statusLine);
        if (!c.body.isEmpty()) {
            EXPECT_EQ(a.body, c.body);
        }
        if (a.body.startsWith('{')) {
            EXPECT_EQ(a.headers.value(1), "Content-Type: application/json; charset=utf-8");
        }
    }
    // The name in a log line comes from the request, and a raw line break in it would let one
    // request write several lines.
    for (const QString& line : log_->lines())
        EXPECT_FALSE(line.contains('\n') || line.contains('\r') || line.contains(QChar(0))) << line.toStdString();
    // The decoded CR and LF become one replacement character each, so the rest of the name stays
    // readable.
    EXPECT_TRUE(log_->lines().contains(QString("📥 GET  song.mp3\uFFFD\uFFFDX: y")));
}

TEST_F(LanHttpTest, MalformedOrOversizedHeadsAreClosedWithoutAnAnswer)
{
    struct Case {
        const char* what;
        QByteArray request;
    };
    // 70000 bytes exceed the limit of 65536. The second row does finish its head, which shows that
    // a complete head is turned away for its size as well.
    const Case cases[] = {
        {"a head past 64 KiB", "GET /ping HTTP/1.1\r\nX-Long: " + QByteArray(70000, 'a')},
        {"a head past 64 KiB that ends later", "GET /ping HTTP/1.1\r\nX: " + QByteArray(70000, 'a') + "\r\n\r\n"},
        {"no second blank", "GET/ping\r\n\r\n"},
        {"no blank at all", "\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool closed = false;
        // An empty answer alone could also mean that the client stopped waiting; the closed flag
        // tells that the server ended the connection.
        EXPECT_EQ(exchange(server_->httpPort(), c.request, &closed), "");
        EXPECT_TRUE(closed);
    }
    // A head the phone gives up on half-way.
    ClientSocket client(SOCK_STREAM);
    ASSERT_TRUE(client.connectTo(server_->httpPort()));
    // Only the sending side is shut down next: the server sees the end of the input while the
    // client can still receive, so an unexpected reply would be noticed.
    client.send("GET /ping HTTP/1.1\r\n");
    ::shutdown(client.fd(), SHUT_WR);
    bool closed = false;
    EXPECT_EQ(client.receiveAll(&closed), "");
    EXPECT_TRUE(closed);
}

TEST_F(LanHttpTest, AHeadTrickledInAByteASecondIsClosedAtTheOverallDeadline)
{
    // A phone that sends one byte a second never waits as long as the deadline between
    // two bytes: only a deadline for the whole head ends it. The complete head would take
    // 22 s, seven times the deadline, so a deadline that starts again at every byte
    // would see it complete and answer it.
    using namespace std::chrono_literals;
    constexpr auto kHeadDeadline = 3s;
    constexpr auto kTrickleInterval = 1s;
    const QByteArray head = "GET /ping HTTP/1.1\r\n\r\n";
    // The test needs a server of its own, because the deadline is among the options given at
    // construction and the fixture's server is already running.
    LanServerOptions options = loopbackOptions();
    options.requestDeadlines.head = kHeadDeadline;
    LanServer server(options);
    ASSERT_TRUE(server.start(0, 0).serving());

    // Taken before the connection exists, so the measured time contains the server's whole
    // deadline and the lower bound below holds.
    const auto began = std::chrono::steady_clock::now();
    ClientSocket phone(SOCK_STREAM);
    ASSERT_TRUE(phone.connectTo(server.httpPort()));
    qsizetype sent = 0;
    bool closed = false;
    QByteArray answer;
    // Between two bytes the phone waits for the server to answer or hang up; a second
    // without either is the trickle's pace.
    while (!closed && sent < head.size() && phone.send(head.mid(sent, 1))) {
        ++sent;
        answer += phone.receiveAll(&closed, int(std::chrono::milliseconds(kTrickleInterval).count()));
    }
    // The loop may also end because a send failed or the head was used up; the end of the
    // connection is then still to be awaited.
    if (!closed)
        answer += phone.receiveAll(&closed);
    const auto held = std::chrono::steady_clock::now() - began;

    EXPECT_TRUE(closed) << "the server hung up";
    EXPECT_EQ(answer, "") << "a head that takes longer than the deadline gets no answer";
    // At one byte a second and 3 s allowed, only about 3 or 4 of the 22 bytes go out.
    EXPECT_LT(sent, head.size()) << "closed while the head was still trickling in";
    EXPECT_GE(held, kHeadDeadline) << "a phone that keeps sending is given the whole deadline";
    EXPECT_TRUE(exchange(server.httpPort(), head).endsWith("AUREL-OK")) << "the next phone is served";
}

TEST_F(LanHttpTest, TheRootFolderAsTheShareStillServes)
{
    // The path of the root already ends in a slash, so joining or comparing paths with an added
    // slash would meet a double one here.
    server_->setSharedFolder("/");
    const QByteArray name = path("share/song.mp3").toUtf8().mid(1); // relative to "/"
    const Answer a = parse(get("/" + name));
    EXPECT_EQ(a.statusLine, "HTTP/1.1 200 OK");
    EXPECT_TRUE(a.body == song_);
}

TEST(ByteRangeTest, SuffixAndOpenRangesOnSmallFiles)
{
    struct Case {
        const char* header;
        qint64 size;
        ByteRange::Kind kind;
        qint64 first, last;
    };
    using K = ByteRange::Kind;
    // Only Partial rows have their first and last checked. A suffix counts from the end: -3 of 10
    // bytes is 10 - 3 = 7 to 9. The long run of nines does not fit in 64 bits: as a start it lies
    // past the file, as an end it is cut to 9, the last byte. Of several ranges only the first is
    // used.
    const Case cases[] = {
        {"", 10, K::Whole, 0, -1},
        {"Range: bytes=-3\r\n", 10, K::Partial, 7, 9},
        {"Range: bytes= -3\r\n", 10, K::Partial, 7, 9},
        {"Range: bytes=-3\r\n", 0, K::Unsatisfiable, 0, -1},
        {"Range: bytes=-\r\n", 10, K::Whole, 0, -1},
        {"Range: bytes=5-1\r\n", 10, K::Whole, 0, -1},
        {"Range: bytes=--1\r\n", 10, K::Whole, 0, -1},
        {"Range: bytes=5-1\r\n", 3, K::Whole, 0, -1}, // invalid before it is unsatisfiable
        {"Range: bytes=3-5 \r\n", 10, K::Partial, 3, 5},
        {"Range: bytes=0-\r\n", 0, K::Unsatisfiable, 0, -1},
        {"Range: bytes=3-5, 7-8\r\n", 10, K::Partial, 3, 5},
        {"range: bytes=3-5\r\n", 10, K::Whole, 0, -1}, // the header name is matched as sent
        {"Range: bytes=99999999999999999999999-\r\n", 10, K::Unsatisfiable, 0, -1},
        {"Range: bytes=2-99999999999999999999999\r\n", 10, K::Partial, 2, 9},
        {"Range: bytes=4-5", 10, K::Partial, 4, 5}, // no line end after the value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        // Each row follows the request line directly and brings its own line end, so the last row
        // has a value that runs to the end of the data.
        const ByteRange r = chooseByteRange(QByteArray("GET /a.mp3 HTTP/1.1\r\n") + c.header, c.size);
        EXPECT_EQ(r.kind, c.kind);
        if (r.kind == K::Partial) {
            EXPECT_EQ(r.first, c.first);
            EXPECT_EQ(r.last, c.last);
        }
    }
}

TEST(LanHttpNamesTest, PercentDecodingAndAudioSuffixes)
{
    // Three escapes form one UTF-8 character, so the bytes must be put together before they are
    // read as text. A plus stays a plus, and an incomplete or non-hex escape is kept as it stands.
    EXPECT_EQ(urlDecode("%E6%AD%8C.mp3"), QString::fromUtf8("歌.mp3"));
    EXPECT_EQ(urlDecode("a+b%20c"), "a+b c");
    EXPECT_EQ(urlDecode("100%"), "100%");
    EXPECT_EQ(urlDecode("%zz%4"), "%zz%4");
    EXPECT_EQ(urlDecode("%2e%2E"), "..");
    // The suffix after the last dot decides, in capitals or not: x.y.webm passes, and so does .m4b
    // with nothing before its dot.
    for (const char* name : {"a.mp3", "B.FLAC", "x.y.webm", "sub/c.Opus", ".m4b"})
        EXPECT_TRUE(isAudioName(name)) << name;
    // The dot of dir.mp3/file is in the folder part and must not count; mp3 has no dot at all, and
    // the last suffix of a.mp3.part is not an audio one.
    for (const char* name : {"mp3", "a.txt", "a.mp3.part", "a.", "", "dir.mp3/file", "tune.mid", "tune.MIDI"})
        EXPECT_FALSE(isAudioName(name)) << name;
}

} // namespace
} // namespace aurel
