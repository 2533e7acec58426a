/*
 * Runs the program with trace export turned on and compares three records of the same run: its
 * exit code and output, the spans that reached the sink, and the API requests the service logged.
 * The tests check that spans and request headers refer to each other, that sensitive values stay
 * out of the export, and that turning telemetry off or pointing it at a silent collector leaves
 * the command's result unchanged. The run has to finish before spans or requests are read.
 */
#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "e2e_catalogue/telemetry_fixture.hpp"

namespace shelvora::testing {
namespace {

TEST_F(TelemetryE2E, AListRetriedTwiceIsOneTraceWithASpanPerAttempt) {
    // Two answers of 503 and then a success make three attempts, so three client spans plus the
    // root give the four expected below. A retry-after of 0 asks for no waiting between them.
    sim_->addFault("GET /api/v3/publications/all status=503 retry-after=0 times=2");
    auto run = traced({"publications", "list", "--page-size", "3"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");

    auto exports = sink();
    ASSERT_EQ(exports["exports"].size(), 1u);
    EXPECT_EQ(exports["rejected"], 0);
    auto all = spans();
    ASSERT_EQ(all.size(), 4u);
    const Json* root = nullptr;
    std::vector<Json> attempts;
    // The loop variable must be a reference: root keeps the address of an element of the list, and
    // the address of a copy would be dangling after the loop.
    for (const auto& s : all) {
        if (s["scope"] == "shelvora")
            root = &s;
        else
            attempts.push_back(s);
    }
    ASSERT_NE(root, nullptr);
    EXPECT_EQ((*root)["name"], "shelvora publications list");
    EXPECT_EQ(attribute(*root, "appsignal.action_name"), R"("shelvora publications list")");
    EXPECT_EQ(attribute(*root, "shelvora.error_class"), R"("ok")");
    EXPECT_EQ(attribute(*root, "shelvora.exit_code"), R"("0")");

    auto sent = apiRequests();
    ASSERT_EQ(sent.size(), 3u);
    ASSERT_EQ(attempts.size(), 3u);
    std::set<std::string> requestIds;
    // Attempts and logged requests are paired by position, so this also checks that both lists are
    // in the same order.
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& span = attempts[i];
        EXPECT_EQ(span["scope"], "shelvora/client");
        EXPECT_EQ(span["name"], "GET /api/v3/publications/all");
        EXPECT_EQ(span["kind"], 3);
        EXPECT_EQ(span["traceId"], (*root)["traceId"]);
        EXPECT_EQ(span["parentSpanId"], (*root)["spanId"]);
        auto requestId = headerOf(sent[i], "X-Request-Id");
        EXPECT_EQ(attribute(span, "shelvora.request_id"), "\"" + requestId + "\"");
        requestIds.insert(requestId);
        // The header carries the span id of the attempt itself, not of the root, so work on the
        // server side can be tied to the exact try.
        EXPECT_EQ(headerOf(sent[i], "traceparent"), "00-" + span["traceId"].get<std::string>() +
                                                        "-" + span["spanId"].get<std::string>() +
                                                        "-01");
        EXPECT_EQ(attribute(span, "http.response.status_code"), i < 2 ? R"("503")" : R"("200")");
    }
    // Three different ids: a retry must not reuse the request id of the attempt before it.
    EXPECT_EQ(requestIds.size(), 3u);

    // Nothing of the command line, the query or the credential leaves the process.
    const std::string payload = exports.dump();
    for (const std::string& secret :
         {sim_->token(), std::string("page_size"), std::string("per_page"), std::string("page=")})
        EXPECT_EQ(payload.find(secret), std::string::npos) << secret;
}

TEST_F(TelemetryE2E, ARecordIdNeverLeavesAndA404IsItsOwnClass) {
    auto run = traced({"publications", "get", "987654321"});
    EXPECT_EQ(run.exitCode, 1);
    auto all = spans();
    // One attempt and the root: a 404 is not retried. The request's span comes first because it
    // ends before the root span does.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]["name"], "GET /api/v3/publications/{id}");
    EXPECT_EQ(attribute(all[0], "url.path"), R"("/api/v3/publications/{id}")");
    EXPECT_EQ(attribute(all[1], "shelvora.error_class"), R"("api_404")");
    // The 404 shows in the error class alone; the root span carries no status.
    EXPECT_FALSE(all[1].contains("status"));
    EXPECT_THAT(sink().dump(), ::testing::Not(::testing::HasSubstr("987654321")));
}

TEST_F(TelemetryE2E, DoNotTrackSendsNothingButTheRequestIdStillGoesOut) {
    // traced adds these variables after its own, which force telemetry on, so this shows that
    // DO_NOT_TRACK wins over them.
    auto run = traced({"publications", "list", "--page-size", "1"}, {{"DO_NOT_TRACK", "1"}});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(sink()["exports"].empty());
    auto sent = apiRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(headerOf(sent[0], "X-Request-Id").size(), 36u);
    // headerOf gives an empty string for a header that is absent.
    EXPECT_EQ(headerOf(sent[0], "traceparent"), "");
}

// How long it waits is measured by bench/startup.sh, not asserted here.
TEST_F(TelemetryE2E, ACollectorThatNeverAnswersIsGivenUpWithoutChangingTheRun) {
    // Listening but never accepting: the connection is made, no answer ever comes.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing the structure leaves the port at 0, which lets the system choose a free one;
    // getsockname reads it back for the endpoint.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The system completes connections to a listening socket by itself, up to the backlog, without
    // any accept.
    ASSERT_EQ(::listen(fd, 8), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    // The endpoint replaces the one traced sets by default. The socket is closed only after the
    // run, since closing it sooner would refuse the connection instead of leaving it unanswered.
    auto run = traced({"version"}, {{"OTEL_EXPORTER_OTLP_ENDPOINT",
                                     "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port))}});
    ::close(fd);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.starts_with("shelvora ")) << run.out;
    // The failed export is reported only because this is a development build forced on.
    EXPECT_TRUE(run.err.starts_with("shelvora telemetry (dev): \"export traces: ")) << run.err;
    // Exactly one newline, so the failed export is reported once and on a single line.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

}  // namespace
}  // namespace shelvora::testing
