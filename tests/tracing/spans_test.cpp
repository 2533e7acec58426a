/*
 * Follows spans from StartSpan() to what a recording provider keeps, and on to the headers that
 * carry them to another service. A context holds the provider and the current span: starting a
 * span returns a new context, and passing that one on makes the next span a child. Spans reach the
 * recorder when they end, so the order of the end() calls decides the order in spans(). Other
 * tests cover the inactive span handed out when nothing records, use from several threads, and the
 * traceparent and baggage headers.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

#include "support/span_recorder.hpp"
#include "tracing/propagation.hpp"
#include "tracing/tracer.hpp"

namespace shelvora::tracing {
namespace {

using testing::Attr;
using testing::RecordedTracing;

TEST(Spans, ChildrenShareTheTraceAndNameTheirParent) {
    RecordedTracing t;
    auto [rootCtx, root] = StartSpan(t.ctx, "shelvora", "shelvora");
    // Both client spans start from rootCtx, not from each other's context, so they are siblings
    // under the root.
    auto [childCtx, child] = StartSpan(rootCtx, "shelvora/client", "GET /x", SpanKind::Client);
    auto [otherCtx, other] = StartSpan(rootCtx, "shelvora/client", "GET /y", SpanKind::Client);
    // The root ends last and is therefore spans[2] below, with the first child at spans[0].
    child->end();
    other->end();
    root->end();

    auto spans = t.spans();
    ASSERT_EQ(spans.size(), 3u);
    const auto& rootData = spans[2];
    EXPECT_TRUE(IsZero(rootData.parentSpanId));
    EXPECT_EQ(rootData.scope, "shelvora");
    EXPECT_FALSE(IsZero(rootData.context.traceId));
    std::set<std::string> spanIds;
    for (const auto& s : spans) {
        EXPECT_EQ(s.context.traceId, rootData.context.traceId);
        EXPECT_EQ(s.context.flags, kSampled);
        // Not strictly less, because a short span can start and end on the same clock reading.
        EXPECT_LE(s.startUnixNano, s.endUnixNano);
        spanIds.insert(Hex(s.context.spanId));
    }
    // A set drops duplicates, so a size of three means that all three ids differ.
    EXPECT_EQ(spanIds.size(), 3u);
    EXPECT_EQ(spans[0].parentSpanId, rootData.context.spanId);
    EXPECT_EQ(spans[0].kind, SpanKind::Client);
    EXPECT_EQ(spans[0].scope, "shelvora/client");
    // A second run starts a trace of its own.
    auto [again, second] = StartSpan(t.ctx, "shelvora", "shelvora");
    EXPECT_NE(second->context().traceId, rootData.context.traceId);
}

TEST(Spans, RecordWhatWasSetUntilTheyEnd) {
    RecordedTracing t;
    auto [ctx, span] = StartSpan(t.ctx, "shelvora", "first");
    span->setName("second");
    span->setAttribute("text", std::string("a"));
    span->setAttribute("flag", true);
    span->setAttribute("count", std::int64_t{3});
    span->setAttribute("text", std::string("b"));  // replaces, keeps its place
    span->addEvent("exception", {{"exception.type", std::string("panic")}});
    span->setStatus(StatusCode::Error, "broken");
    span->end();
    // Changes after end() are ignored, and the second end() does not record the span again: one
    // span is expected, named "second" and without "late".
    span->setName("after end");
    span->setAttribute("late", true);
    span->end();

    auto spans = t.spans();
    ASSERT_EQ(spans.size(), 1u);
    const auto& s = spans[0];
    EXPECT_EQ(s.name, "second");
    // "text" keeps its first position with the later value "b"; the comparison depends on the
    // order.
    Attributes want{{"text", std::string("b")}, {"flag", true}, {"count", std::int64_t{3}}};
    EXPECT_EQ(s.attributes, want);
    ASSERT_EQ(s.events.size(), 1u);
    EXPECT_EQ(s.events[0].name, "exception");
    EXPECT_GE(s.events[0].timeUnixNano, s.startUnixNano);
    EXPECT_EQ(s.status, StatusCode::Error);
    EXPECT_EQ(s.statusMessage, "broken");
}

TEST(Spans, StatusOkIsFinalAndOnlyErrorsKeepADescription) {
    RecordedTracing t;
    auto [c1, ok] = StartSpan(t.ctx, "s", "ok");
    ok->setStatus(StatusCode::Ok, "ignored");
    // Ok cannot be replaced by a later Error, and the description given with Ok is thrown away.
    ok->setStatus(StatusCode::Error, "too late");
    ok->end();
    auto [c2, failed] = StartSpan(t.ctx, "s", "failed");
    failed->setStatus(StatusCode::Error, "first");
    // Setting Unset does not clear an earlier Error or its description.
    failed->setStatus(StatusCode::Unset, "");
    failed->end();
    auto spans = t.spans();
    EXPECT_EQ(spans[0].status, StatusCode::Ok);
    EXPECT_EQ(spans[0].statusMessage, "");
    EXPECT_EQ(spans[1].status, StatusCode::Error);
    EXPECT_EQ(spans[1].statusMessage, "first");
}

TEST(Spans, WithoutAProviderEverySpanIsTheInactiveDefault) {
    // This context has no provider. StartSpan() still returns a usable span, so callers need no
    // check before calling it.
    auto background = core::Context::Background();
    auto [ctx, span] = StartSpan(background, "shelvora", "shelvora");
    EXPECT_FALSE(span->recording());
    EXPECT_FALSE(span->context().valid());
    span->setAttribute("x", true);
    span->end();
    http::Headers headers;
    // Baggage alone is not sent: without a valid current span Inject() adds no header at all.
    Inject(WithBaggage(ctx, {{"k", "v"}}), headers);
    EXPECT_TRUE(headers.empty());
}

TEST(Spans, AfterShutdownNothingMoreIsRecorded) {
    RecordedTracing t;
    auto [ctx, open] = StartSpan(t.ctx, "s", "open");
    // The span is still open at this point. Ending it afterwards must not record it, and a span
    // started later from the same context is inactive.
    t.provider->shutdown(core::Context::Background());
    open->end();
    auto [ctx2, late] = StartSpan(t.ctx, "s", "late");
    EXPECT_FALSE(late->recording());
    EXPECT_TRUE(t.spans().empty());
}

TEST(Spans, ManyThreadsEndSpansAtOnce) {
    RecordedTracing t;
    auto [rootCtx, root] = StartSpan(t.ctx, "s", "root");
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        // Each thread gets its own copy of the root's context, so the spans become children of one
        // root while ending in parallel.
        threads.emplace_back([&, c = rootCtx] {
            for (int j = 0; j < 50; ++j) {
                auto [x, span] = StartSpan(c, "s/client", "attempt", SpanKind::Client);
                span->setAttribute("j", std::int64_t{j});
                span->end();
            }
        });
    }
    for (auto& th : threads)
        th.join();
    // Eight threads with 50 spans each make 400. The root is still open and so not among them.
    EXPECT_EQ(t.spans().size(), 400u);
}

TEST(Propagation, TraceparentNamesTheSpanOfTheContext) {
    RecordedTracing t;
    auto [rootCtx, root] = StartSpan(t.ctx, "shelvora", "shelvora");
    auto [ctx, span] = StartSpan(rootCtx, "shelvora/client", "GET /", SpanKind::Client);
    http::Headers headers;
    // The header has to name the client span, as the innermost one of this context, and not the
    // root it belongs to.
    Inject(ctx, headers);
    auto sc = span->context();
    // The parts are version 00, the trace id, the span id and the flags, where 01 means sampled.
    EXPECT_EQ(headers.get("traceparent"), "00-" + Hex(sc.traceId) + "-" + Hex(sc.spanId) + "-01");
    EXPECT_TRUE(std::regex_match(headers.get("traceparent"),
                                 std::regex("00-[0-9a-f]{32}-[0-9a-f]{16}-01")));
    // Nothing to carry: neither header is sent empty.
    EXPECT_FALSE(headers.has("tracestate"));
    EXPECT_FALSE(headers.has("baggage"));
}

TEST(Propagation, BaggageTravelsEscapedAndOnlyUnderValidKeys) {
    RecordedTracing t;
    auto [ctx, span] = StartSpan(t.ctx, "shelvora", "shelvora");
    // A space is not allowed in a baggage key, so "bad key" is left out while the entries around
    // it stay. In values the space, comma, semicolon and quotes are percent-encoded and the equals
    // sign is kept: a,b;c="d" becomes a%2Cb%3Bc=%22d%22.
    auto withBaggage =
        WithBaggage(ctx, {{"tenant", "eu 1"}, {"bad key", "x"}, {"plan", "a,b;c=\"d\""}});
    http::Headers headers;
    Inject(withBaggage, headers);
    EXPECT_EQ(headers.get("baggage"), "tenant=eu%201,plan=a%2Cb%3Bc=%22d%22");
}

}  // namespace
}  // namespace shelvora::tracing
