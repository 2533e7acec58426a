/*
 * Checks the spans and headers that the client's transport chain produces for its requests. The
 * fixture builds the full chain over a stub transport and a fake clock, and each test sends a
 * request under a context that either carries the recording tracer or does not. Afterwards the
 * recorded spans are compared with the requests the stub received. Much of the checking concerns
 * what must not appear in telemetry: ids in paths, query strings, user information and raw header
 * text from a server.
 */
#include <gtest/gtest.h>

#include "client/chain.hpp"
#include "client/fixtures.hpp"
#include "support/span_recorder.hpp"
#include "support/stub_transport.hpp"
#include "tracing/ids.hpp"
#include "tracing/propagation.hpp"

namespace shelvora::client {
namespace {

using testing::Attr;
using testing::RecordedTracing;
using testsupport::StubTransport;
using tracing::AttributeValue;

// The port, the numeric id and the query each have a counterpart in the checks: the address
// attribute drops the port, the path shows {id}, and the word secret may not turn up in any text
// attribute.
constexpr const char* kUrl = "https://tenant.test:8443/api/v3/publications/123?q=secret";

// Holds the stub, the fake clock and the span recorder for one test. A new chain is built for
// every request, but all chains share these members, so requests and spans from several calls add
// up in order.
class ClientSpans : public ::testing::Test {
  protected:
    std::shared_ptr<http::Transport> chain() {
        Options options;
        options.Platform = stub_;
        options.UserAgent = "shelvora/test";
        // The time is copied into the lambda, so the chain sees a clock that stands still.
        options.Now = [t = time_.now] { return t; };
        options.Wait = time_.wait();
        options.RandN = test::FakeTime::maxRandom;
        return buildChain(options);
    }
    core::Result<http::Response> get(const core::Context& ctx, const std::string& url = kUrl) {
        http::Request request;
        request.url = url;
        request.context = ctx;
        return chain()->RoundTrip(request);
    }

    std::shared_ptr<StubTransport> stub_ = std::make_shared<StubTransport>();
    test::FakeTime time_;
    RecordedTracing tracing_;
};

TEST_F(ClientSpans, EveryAttemptOfARetriedRequestIsASpanWithItsOwnRequestId) {
    stub_->on("GET", "/api/v3/publications/123?q=secret").reply(503).reply(503).reply(200, "{}");
    auto [rootCtx, root] = tracing::StartSpan(tracing_.ctx, "shelvora", "shelvora");
    ASSERT_TRUE(get(rootCtx));
    // The recorder lists spans in the order they ended. The root has to end before the list is
    // read, and it then comes last, behind its three attempts.
    root->end();

    auto spans = tracing_.spans();
    ASSERT_EQ(spans.size(), 4u);  // three attempts, then the root
    auto sent = stub_->requests();
    ASSERT_EQ(sent.size(), 3u);
    std::set<std::string> requestIds;
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& span = spans[i];
        EXPECT_EQ(span.scope, "shelvora/client");
        EXPECT_EQ(span.kind, tracing::SpanKind::Client);
        EXPECT_EQ(span.name, "GET /api/v3/publications/{id}");
        // The attempts are siblings directly under the root, not nested in each other, and they
        // share its trace id.
        EXPECT_EQ(span.parentSpanId, root->context().spanId);
        EXPECT_EQ(span.context.traceId, root->context().traceId);
        EXPECT_EQ(*Attr(span.attributes, "http.request.method"), AttributeValue("GET"));
        EXPECT_EQ(*Attr(span.attributes, "url.path"), AttributeValue("/api/v3/publications/{id}"));
        EXPECT_EQ(*Attr(span.attributes, "server.address"), AttributeValue("tenant.test"));
        auto requestId = sent[i].headers.get("X-Request-Id");
        EXPECT_EQ(*Attr(span.attributes, "shelvora.request_id"), AttributeValue(requestId));
        requestIds.insert(requestId);
        // The header follows the W3C form of version, trace id, span id and flags, where 01 means
        // sampled. Using the span id of the attempt lets the service attach its own spans to the
        // exact attempt that reached it.
        EXPECT_EQ(sent[i].headers.get("traceparent"), "00-" + tracing::Hex(span.context.traceId) +
                                                          "-" + tracing::Hex(span.context.spanId) +
                                                          "-01");
        for (const auto& attr : span.attributes) {
            if (const auto* text = std::get_if<std::string>(&attr.value)) {
                EXPECT_EQ(text->find("secret"), std::string::npos) << attr.key;
            }
        }
    }
    // A set drops duplicates, so three entries prove that no request id was used twice.
    EXPECT_EQ(requestIds.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(*Attr(spans[i].attributes, "http.response.status_code"),
                  AttributeValue(std::int64_t{503}));
        EXPECT_EQ(spans[i].status, tracing::StatusCode::Error);
        EXPECT_EQ(spans[i].statusMessage, "HTTP 503");
        ASSERT_EQ(spans[i].events.size(), 1u);
        // No error object came from the transport for a 503, so the exception event takes its
        // message from the status.
        tracing::Attributes want{{"exception.type", std::string("shelvora::core::Error")},
                                 {"exception.message", std::string("HTTP 503")}};
        EXPECT_EQ(spans[i].events[0].attributes, want);
    }
    EXPECT_EQ(*Attr(spans[2].attributes, "http.response.status_code"),
              AttributeValue(std::int64_t{200}));
    // A successful attempt leaves the status unset; it is not marked as Ok.
    EXPECT_EQ(spans[2].status, tracing::StatusCode::Unset);
    EXPECT_TRUE(spans[2].events.empty());
}

TEST_F(ClientSpans, AnEchoedRequestIdIsNotRepeatedAndAnotherIsSanitised) {
    stub_->on("GET", "/api/v3/users/me")
        .handle([](http::Request& r) {
            http::Headers h;
            h.set("X-Request-Id", r.headers.get("X-Request-Id"));
            return core::Result<http::Response>(testsupport::MakeResponse(200, "{}", h));
        })
        .handle([](http::Request&) {
            http::Headers h;
            // The value mixes a space, a control character and angle brackets with plain text.
            // Only letters and digits of it remain in the attribute, giving srv42script.
            h.set("X-Request-Id", "srv 42\x01<script>");
            return core::Result<http::Response>(testsupport::MakeResponse(404, "{}", h));
        });
    ASSERT_TRUE(get(tracing_.ctx, "https://tenant.test/api/v3/users/me"));
    ASSERT_TRUE(get(tracing_.ctx, "https://tenant.test/api/v3/users/me"));
    auto spans = tracing_.spans();
    ASSERT_EQ(spans.size(), 2u);
    // A null pointer from Attr means that the attribute is absent. The server only echoed the id
    // that the span already carries as shelvora.request_id.
    EXPECT_EQ(Attr(spans[0].attributes, "shelvora.response_request_id"), nullptr);
    EXPECT_EQ(*Attr(spans[1].attributes, "shelvora.response_request_id"),
              AttributeValue("srv42script"));
    // A 4xx answer is no failure of the attempt.
    EXPECT_EQ(spans[1].status, tracing::StatusCode::Unset);
    EXPECT_TRUE(spans[1].events.empty());
}

TEST_F(ClientSpans, ATransportErrorIsRecordedWithoutItsUrlsDetails) {
    stub_->on("DELETE", "/api/v3/publications/9")
        .fail(core::Error("connect to https://user:pw@tenant.test/api/v3/publications/9?x=1 "
                          "failed"));
    http::Request request;
    // A DELETE without an idempotency key is not retried after a transport error, so one scripted
    // failure is enough and exactly one span results.
    request.method = "DELETE";
    request.url = "https://tenant.test/api/v3/publications/9";
    request.context = tracing_.ctx;
    ASSERT_FALSE(chain()->RoundTrip(request));
    auto span = tracing_.spans().at(0);
    EXPECT_EQ(span.name, "DELETE /api/v3/publications/{id}");
    EXPECT_EQ(Attr(span.attributes, "http.response.status_code"), nullptr);
    EXPECT_EQ(span.status, tracing::StatusCode::Error);
    EXPECT_EQ(span.statusMessage, "transport error");
    // The user information, the path and the query have all gone from the message, while the
    // scheme, the host and the words around the URL stay readable.
    tracing::Attributes want{
        {"exception.type", std::string("shelvora::core::Error")},
        {"exception.message", std::string("connect to https://tenant.test/[redacted] failed")}};
    EXPECT_EQ(span.events.at(0).attributes, want);
}

// Cancellation is the caller's decision and not a fault of the attempt. The span therefore gets
// only the marker attribute, with no exception event and no error status.
TEST_F(ClientSpans, AnAttemptEndedByCancellationIsMarkedAndNothingElse) {
    stub_->on("DELETE", "/api/v3/publications/9").fail(core::ErrCanceled());
    http::Request request;
    request.method = "DELETE";
    request.url = "https://tenant.test/api/v3/publications/9";
    request.context = tracing_.ctx;
    ASSERT_FALSE(chain()->RoundTrip(request));
    auto span = tracing_.spans().at(0);
    EXPECT_EQ(*Attr(span.attributes, "shelvora.cancelled"), AttributeValue(true));
    EXPECT_TRUE(span.events.empty());
    EXPECT_EQ(span.status, tracing::StatusCode::Unset);
}

TEST_F(ClientSpans, TelemetryOffStillSendsARequestIdButNoTraceHeaders) {
    stub_->on("GET", "/api/v3/publications/123?q=secret").reply(503).reply(200, "{}");
    // Baggage is present but no tracer is, which shows that baggage alone does not cause a header
    // to be sent.
    auto untraced = tracing::WithBaggage(core::Context::Background(), {{"k", "v"}});
    ASSERT_TRUE(get(untraced));
    auto sent = stub_->requests();
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& r : sent) {
        // A UUID in text form has 32 hex digits and 4 hyphens, hence 36 characters.
        EXPECT_EQ(r.headers.get("X-Request-Id").size(), 36u);
        EXPECT_FALSE(r.headers.has("traceparent"));
        EXPECT_FALSE(r.headers.has("tracestate"));
        EXPECT_FALSE(r.headers.has("baggage"));
    }
    EXPECT_NE(sent[0].headers.get("X-Request-Id"), sent[1].headers.get("X-Request-Id"));
    EXPECT_TRUE(tracing_.spans().empty());
}

}  // namespace
}  // namespace shelvora::client
