#include "core/net/Net.h"

#include "tests/support/EndlessAnswerServer.h"
#include "tests/support/QtWait.h"

#include <gtest/gtest.h>

#include <QNetworkReply>

#include <functional>
#include <memory>

namespace aurel {
namespace {

using test::EndlessAnswerServer;

// Every request whose answer is read whole (the lyrics lookup and probe, a
// contribution, feedback, the update description) has a deadline for the whole
// request, not only for its silence: a server that trickles its answer cannot keep it
// open.
TEST(NetLimits, ABoundedRequestEndsAtItsDeadlineHoweverSteadilyDataFlows)
{
    const struct {
        const char* what;
        std::function<QNetworkReply*(const QUrl&)> send;
    } requests[] = {
        {"a GET", [](const QUrl& url) { return Net::getBounded(url, 600, 64 * 1024); }},
        {"a JSON POST", [](const QUrl& url) { return Net::postJsonBounded(url, "{\"a\":1}", 600, 64 * 1024); }},
    };
    for (const auto& r : requests) {
        SCOPED_TRACE(r.what);
        EndlessAnswerServer::Answer answer;
        answer.piece = "x";
        answer.trickle = true;
        EndlessAnswerServer service(answer, 512LL * 1024 * 1024, 30000);
        ASSERT_TRUE(service.http().listening());
        std::unique_ptr<QNetworkReply> reply(r.send(service.url(QStringLiteral("/lyric"))));
        ASSERT_TRUE(test::waitUntil([&] { return reply->isFinished(); }, 20000)) << "a trickle kept it open";
        EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
        EXPECT_GT(service.bytesSent(), 0) << "data was flowing when it was ended";
        EXPECT_TRUE(Net::body(reply.get()).isEmpty());
    }
}

} // namespace
} // namespace aurel
