/*
 * Checks the text that EncodeTraces() makes from a resource and a list of spans. One test compares
 * the complete output for a small trace, so member order, omitted members and number formats are
 * all fixed by it. The other looks for fragments where a value has no direct form in JSON or is
 * not valid text. Nothing is sent or parsed here.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tracing/otlp_json.hpp"

namespace shelvora::tracing {
namespace {

// Fixed bytes, so the expected text can contain the id as 32 hexadecimal digits, 5b8e to 4fff.
TraceId traceId() {
    return {0x5b, 0x8e, 0xfc, 0xf5, 0x33, 0x4d, 0x3e, 0x1a,
            0x9a, 0x00, 0x0b, 0x1c, 0x2d, 0x3e, 0x4f, 0xff};
}

// A root span with a failed client span under it: every kind of value, an event, both
// statuses, and the two tracers grouped in the order they first appear.
std::vector<SpanData> smallTrace() {
    SpanData client;
    // The client span comes first in the list, as a child ends before its parent, so its scope is
    // also the first group in the output.
    client.scope = "shelvora/client";
    client.context = {traceId(), {0, 0, 0, 0, 0, 0, 0, 2}, kSampled, ""};
    // Equals the span id of the root below, which is what links the two.
    client.parentSpanId = {0, 0, 0, 0, 0, 0, 0, 1};
    client.name = "GET /api/v3/publications/{id}";
    client.kind = SpanKind::Client;
    // Too large for a double to hold exactly, which is why the encoder writes times as strings.
    client.startUnixNano = 1700000000000000100ull;
    client.endUnixNano = 1700000000000000200ull;
    client.attributes = {{"http.request.method", std::string("GET")},
                         {"http.response.status_code", std::int64_t{503}}};
    client.events = {{"exception",
                      1700000000000000150ull,
                      {{"exception.type", std::string("shelvora::core::Error")},
                       {"exception.message", std::string("HTTP 503")}}}};
    client.status = StatusCode::Error;
    client.statusMessage = "HTTP 503";

    SpanData root;
    root.scope = "shelvora";
    // Only this span has a trace state; the client's is empty, and the expected text has no
    // traceState for it.
    root.context = {traceId(), {0, 0, 0, 0, 0, 0, 0, 1}, kSampled, "vendor=1"};
    root.name = "shelvora publications get";
    root.kind = SpanKind::Internal;
    root.startUnixNano = 1700000000000000000ull;
    root.endUnixNano = 18446744073709551615ull;  // the largest time still encodes exactly
    // One value each of type bool, negative integer and double. Integers are written as quoted
    // strings, so -1 becomes "-1", while 0.5 stays a plain number.
    root.attributes = {
        {"shelvora.cancelled", true}, {"shelvora.exit_code", std::int64_t{-1}}, {"ratio", 0.5}};
    return {client, root};
}

TEST(OtlpJson, EncodesASmallTraceExactly) {
    Resource resource{{"service.name", std::string("shelvora-cli")},
                      {"host.name", std::string("cli")}};
    // What is absent matters as much as what is there: the root has no parentSpanId, events or
    // status, because these were left at their defaults. The kinds appear as numbers, 3 for Client
    // and 1 for Internal.
    const std::string want =
        R"({"resourceSpans":[{"resource":{"attributes":[)"
        R"({"key":"service.name","value":{"stringValue":"shelvora-cli"}},)"
        R"({"key":"host.name","value":{"stringValue":"cli"}}]},)"
        R"("scopeSpans":[{"scope":{"name":"shelvora/client"},"spans":[{)"
        R"("traceId":"5b8efcf5334d3e1a9a000b1c2d3e4fff","spanId":"0000000000000002",)"
        R"("parentSpanId":"0000000000000001","name":"GET /api/v3/publications/{id}","kind":3,)"
        R"("startTimeUnixNano":"1700000000000000100","endTimeUnixNano":"1700000000000000200",)"
        R"("attributes":[{"key":"http.request.method","value":{"stringValue":"GET"}},)"
        R"({"key":"http.response.status_code","value":{"intValue":"503"}}],)"
        R"("events":[{"timeUnixNano":"1700000000000000150","name":"exception","attributes":[)"
        R"({"key":"exception.type","value":{"stringValue":"shelvora::core::Error"}},)"
        R"({"key":"exception.message","value":{"stringValue":"HTTP 503"}}]}],)"
        R"("status":{"message":"HTTP 503","code":2}}]},)"
        R"({"scope":{"name":"shelvora"},"spans":[{)"
        R"("traceId":"5b8efcf5334d3e1a9a000b1c2d3e4fff","spanId":"0000000000000001",)"
        R"("traceState":"vendor=1","name":"shelvora publications get","kind":1,)"
        R"("startTimeUnixNano":"1700000000000000000","endTimeUnixNano":"18446744073709551615",)"
        R"("attributes":[{"key":"shelvora.cancelled","value":{"boolValue":true}},)"
        R"({"key":"shelvora.exit_code","value":{"intValue":"-1"}},)"
        R"({"key":"ratio","value":{"doubleValue":0.5}}]}]}]}]})";
    EXPECT_EQ(EncodeTraces(resource, smallTrace()), want);
}

TEST(OtlpJson, KeepsExportingWhatJsonCannotSayDirectly) {
    SpanData span;
    span.scope = "s";
    span.context = {traceId(), {0, 0, 0, 0, 0, 0, 0, 9}, kSampled, ""};
    // The byte 0xff can never occur in UTF-8, and JSON text has to be valid UTF-8.
    span.name = "bad \xff byte";
    span.attributes = {{"nan", std::numeric_limits<double>::quiet_NaN()},
                       {"inf", -std::numeric_limits<double>::infinity()},
                       {"ctl", std::string("a\nb\x01")}};
    auto text = EncodeTraces({}, {span});
    // The bad byte is replaced by U+FFFD, which is EF BF BD in UTF-8, and the rest of the name
    // survives.
    EXPECT_THAT(text, ::testing::HasSubstr("\"name\":\"bad \xEF\xBF\xBD byte\"")) << text;
    // JSON has no number for NaN or the infinities, so they go out as strings inside doubleValue.
    EXPECT_THAT(text, ::testing::HasSubstr(R"({"doubleValue":"NaN"})"));
    EXPECT_THAT(text, ::testing::HasSubstr(R"({"doubleValue":"-Infinity"})"));
    EXPECT_THAT(text, ::testing::HasSubstr(R"({"stringValue":"a\nb\u0001"})"));
    // An empty resource still writes its attributes array.
    EXPECT_THAT(text, ::testing::HasSubstr(R"("resource":{"attributes":[]})"));
}

}  // namespace
}  // namespace shelvora::tracing
