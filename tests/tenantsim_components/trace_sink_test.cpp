/*
 * Drives a TraceSink over real HTTP: exports go in through POST /v1/traces and come back out
 * through the /_sim/traces listing. The fixture mounts the sink's routes on a loopback server, and
 * the tests post JSON or hand-built protobuf bytes with an ordinary client. Accepted exports are
 * checked through the listing, refused ones through the status and, for JSON, the exact error
 * body. The sink counts across requests, so the totals at the end of a test depend on all the
 * posts before them.
 */
#include "components/traces/trace_sink.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "test_server.hpp"

namespace shelvora::tenantsim::testing {
namespace {

using nlohmann::json;

// A well-formed export with one span, as JSON.
json oneSpanExport() {
    return {
        {"resourceSpans",
         json::array(
             {{{"resource",
                {{"attributes", json::array({{{"key", "service.name"},
                                              {"value", {{"stringValue", "shelvora-cli"}}}}})}}},
               {"scopeSpans",
                json::array(
                    {{{"scope", {{"name", "shelvora"}}},
                      {"spans", json::array({{{"traceId", "5b8efcf5334d3e1a9a000b1c2d3e4fff"},
                                              {"spanId", "00000000000000A1"},
                                              {"name", "shelvora"},
                                              {"kind", 1},
                                              {"startTimeUnixNano", "1"},
                                              {"endTimeUnixNano", 2}}})}}})}}})}};
}

// Protobuf wire helpers: a length-delimited field and a varint field.
std::string lengthField(int number, const std::string& bytes) {
    // The tag byte is the field number shifted left by three, plus wire type 2 for
    // length-delimited data: field 1 gives 0x0a. One byte is enough for field numbers up to 15.
    std::string out(1, static_cast<char>(number << 3 | 2));
    out.push_back(static_cast<char>(bytes.size()));  // every test value is under 128 bytes
    return out + bytes;
}
std::string varintField(int number, int value) {
    // Wire type 0 adds nothing to the shifted number, so varintField(6, 3) gives the bytes 0x30
    // 0x03. The value must stay below 128, because a larger varint needs a continuation byte.
    return std::string{static_cast<char>(number << 3), static_cast<char>(value)};
}

// ExportTraceServiceRequest{resource_spans{scope_spans{spans{<span>}}}}
std::string protobufExport(const std::string& span) {
    // Built from the inside out, since each length prefix needs the finished bytes of the message
    // it encloses. The span's fields are passed without their own tag and length; the innermost
    // call adds those.
    return lengthField(1, lengthField(2, lengthField(2, span)));
}
// Binary ids have fixed sizes in OTLP: 16 bytes for a trace and 8 for a span.
const std::string kTraceId(16, '\x5b');
const std::string kSpanId(8, '\xa1');

// Each test gets its own server and sink, and has to call start() before it asks for a client,
// because the port is not known until then.
class Traces : public ::testing::Test {
  protected:
    void start(std::size_t capacity) {
        sink_ = std::make_unique<TraceSink>(capacity);
        // Routes go in before the server starts to listen. The callback decides who may use the
        // listing: a request without exactly this header value is turned away with 401.
        sink_->registerRoutes(http_.server, [](const httplib::Request& req) {
            return req.get_header_value("Authorization") == "Bearer admin";
        });
        http_.start();
    }
    httplib::Headers admin() const { return {{"Authorization", "Bearer admin"}}; }

    TestServer http_;
    std::unique_ptr<TraceSink> sink_;
};

TEST_F(Traces, StoresJsonAndProtobufExportsAsReceived) {
    start(TraceSink::kDefaultCapacity);
    auto cli = http_.client();
    const json exportBody = oneSpanExport();
    auto jsonPost = cli.Post("/v1/traces", exportBody.dump(), "application/json");
    ASSERT_EQ(jsonPost->status, 200);
    EXPECT_EQ(jsonPost->body, "{}");
    // A span with both ids and field 6, its kind, set to 3. It has no name or times, and the sink
    // still accepts it.
    const std::string protobuf =
        protobufExport(lengthField(1, kTraceId) + lengthField(2, kSpanId) + varintField(6, 3));
    auto protoPost = cli.Post("/v1/traces", protobuf, "application/x-protobuf");
    ASSERT_EQ(protoPost->status, 200);
    EXPECT_EQ(protoPost->get_header_value("Content-Type"), "application/x-protobuf");

    // Neither of these two requests may leave an export behind; the listing below still has to
    // hold exactly two.
    EXPECT_EQ(cli.Post("/v1/traces", "x", "text/plain")->status, 415);
    EXPECT_EQ(cli.Get("/_sim/traces")->status, 401);

    auto listed = cli.Get("/_sim/traces", admin());
    ASSERT_EQ(listed->status, 200);
    // Exports are listed in order of arrival, so index 0 is the JSON post and index 1 the protobuf
    // one.
    const json exports = json::parse(listed->body)["exports"];
    ASSERT_EQ(exports.size(), 2u);
    EXPECT_EQ(exports[0]["content_type"], "application/json");
    // Compared as parsed JSON, so member order and whitespace do not matter. For protobuf the
    // listing is checked by its byte count instead.
    EXPECT_EQ(exports[0]["body"], exportBody);
    EXPECT_EQ(exports[1]["content_type"], "application/x-protobuf");
    EXPECT_EQ(exports[1]["size"], protobuf.size());

    EXPECT_EQ(cli.Delete("/_sim/traces", admin())->status, 204);
    EXPECT_EQ(json::parse(cli.Get("/_sim/traces", admin())->body)["exports"].size(), 0u);
}

TEST_F(Traces, KeepsOnlyTheNewestUpToItsCapacity) {
    start(2);
    auto cli = http_.client();
    // Three posts into room for two: export 1 is pushed out by export 3, which leaves 2 and 3 in
    // order and a dropped count of 1. The member "n" is unknown to OTLP and serves to tell the
    // exports apart.
    for (int i = 1; i <= 3; ++i)
        cli.Post("/v1/traces", json({{"n", i}, {"resourceSpans", json::array()}}).dump(),
                 "application/json");
    const json listing = json::parse(cli.Get("/_sim/traces", admin())->body);
    ASSERT_EQ(listing["exports"].size(), 2u);
    EXPECT_EQ(listing["exports"][0]["body"]["n"], 2);
    EXPECT_EQ(listing["exports"][1]["body"]["n"], 3);
    EXPECT_EQ(listing["dropped"], 1);
}

TEST_F(Traces, RefusesMalformedJsonExportsAsAnOtlpReceiverWould) {
    start(TraceSink::kDefaultCapacity);
    auto cli = http_.client();
    // A JSON pointer to the single span. The expected problems name the same place in another
    // notation, as resourceSpans[0].scopeSpans[0].spans[0].
    const std::string span = "/resourceSpans/0/scopeSpans/0/spans/0";
    struct Case {
        const char* name;
        std::function<void(json&)> change;
        std::string problem;  // empty: accepted
    };
    // Each case makes one change to a good export. The expected text names the path to the
    // offending value, so these cases also fix how the sink builds that path. Ids have to be
    // hexadecimal here, although protobuf's general JSON mapping would write bytes as Base64.
    const Case cases[] = {
        {"well-formed", [](json&) {}, ""},
        {"unknown members are ignored",
         [&](json& j) { j[json::json_pointer(span + "/extra")] = 1; }, ""},
        {"uppercase hex ids",
         [&](json& j) {
             j[json::json_pointer(span + "/traceId")] = "5B8EFCF5334D3E1A9A000B1C2D3E4FFF";
         },
         ""},
        {"snake_case is no OTLP/JSON name",
         [&](json& j) {
             auto& s = j[json::json_pointer(span)];
             // Moves the id to the snake_case name. That name counts as an unknown member and is
             // ignored, so the complaint is about the absent traceId and not about trace_id.
             s["trace_id"] = s["traceId"];
             s.erase("traceId");
         },
         "resourceSpans[0].scopeSpans[0].spans[0]: traceId is missing or all zero"},
        {"all-zero span id",
         [&](json& j) { j[json::json_pointer(span + "/spanId")] = "0000000000000000"; },
         "resourceSpans[0].scopeSpans[0].spans[0]: spanId is missing or all zero"},
        {"Base64 trace id",
         [&](json& j) { j[json::json_pointer(span + "/traceId")] = "W478rzNNPhqaAAscLT5P/w=="; },
         "resourceSpans[0].scopeSpans[0].spans[0].traceId: want 32 hexadecimal digits"},
        {"enum by name",
         [&](json& j) { j[json::json_pointer(span + "/kind")] = "SPAN_KIND_CLIENT"; },
         "resourceSpans[0].scopeSpans[0].spans[0].kind: want an enum as an integer"},
        {"time that is not a whole number",
         [&](json& j) { j[json::json_pointer(span + "/endTimeUnixNano")] = "12.5"; },
         "resourceSpans[0].scopeSpans[0].spans[0].endTimeUnixNano: want an unsigned 64-bit "
         "integer"},
        {"negative time", [&](json& j) { j[json::json_pointer(span + "/startTimeUnixNano")] = -1; },
         "resourceSpans[0].scopeSpans[0].spans[0].startTimeUnixNano: want an unsigned 64-bit "
         "integer"},
        {"two values in one AnyValue",
         [](json& j) {
             // The attribute already has a stringValue, so this adds a second alternative next to
             // it.
             j["resourceSpans"][0]["resource"]["attributes"][0]["value"]["boolValue"] = true;
         },
         "resourceSpans[0].resource.attributes[0].value: more than one value set"},
        {"intValue as a float",
         [](json& j) {
             // Replaces the whole value, so that intValue stands alone and the fraction is the one
             // thing wrong.
             j["resourceSpans"][0]["resource"]["attributes"][0]["value"] = {{"intValue", 1.5}};
         },
         "resourceSpans[0].resource.attributes[0].value.intValue: want a 64-bit integer"},
        {"spans not an array",
         [&](json& j) { j["resourceSpans"][0]["scopeSpans"][0]["spans"] = json::object(); },
         "resourceSpans[0].scopeSpans[0].spans: want an array"},
        {"request not an object", [](json& j) { j = json::array(); },
         "body: want an object (ExportTraceServiceRequest)"},
    };
    for (const auto& c : cases) {
        // A fresh export for each case, so that one change cannot leak into the next.
        json body = oneSpanExport();
        c.change(body);
        auto res = cli.Post("/v1/traces", body.dump(), "application/json");
        ASSERT_TRUE(res) << c.name;
        if (c.problem.empty()) {
            EXPECT_EQ(res->status, 200) << c.name << ": " << res->body;
            continue;
        }
        EXPECT_EQ(res->status, 400) << c.name;
        // The whole object is compared, so an additional member in the error body would fail too.
        EXPECT_EQ(json::parse(res->body), json({{"code", 3}, {"message", c.problem}})) << c.name;
    }
    // JSON that breaks off in the middle fails in the parser, before there is any structure to
    // check.
    auto broken = cli.Post("/v1/traces", R"({"resourceSpans":[)", "application/json");
    EXPECT_EQ(broken->status, 400);
    auto listing = json::parse(cli.Get("/_sim/traces", admin())->body);
    // Three of the cases are accepted. The other ten and the broken text above make eleven
    // rejections, and none of those may show up among the exports.
    EXPECT_EQ(listing["exports"].size(), 3u);
    EXPECT_EQ(listing["rejected"], 11);
}

TEST_F(Traces, RefusesMalformedProtobufExports) {
    start(TraceSink::kDefaultCapacity);
    auto cli = http_.client();
    // Both ids, which a span needs to be accepted; cases about something else start from these so
    // that they fail for their own reason.
    const std::string ids = lengthField(1, kTraceId) + lengthField(2, kSpanId);
    struct Case {
        const char* name;
        std::string body;
        bool accepted;
    };
    // The short byte strings pass an explicit length, because "\x00\x01" would otherwise end at
    // its first byte. In "\x0a\x05\x12" field 1 announces five bytes and one follows; in
    // "\x08\x01" field 1 comes as a varint although it is a message. An empty body is a valid
    // message with no fields. Field 7, a start time, is fixed 64-bit on the wire, so a varint
    // there is refused.
    const Case cases[] = {
        {"well-formed", protobufExport(ids + lengthField(5, "GET /")), true},
        {"unknown field", protobufExport(ids) + varintField(2, 1), true},
        {"empty request", "", true},
        {"field number 0", std::string("\x00\x01", 2), false},
        {"length past the end", std::string("\x0a\x05\x12", 3), false},
        {"varint where a message belongs", std::string("\x08\x01", 2), false},
        {"short trace id",
         protobufExport(lengthField(1, std::string(15, 'x')) + lengthField(2, kSpanId)), false},
        {"span without ids", protobufExport(lengthField(5, "GET /")), false},
        {"name that is not UTF-8", protobufExport(ids + lengthField(5, "\xff")), false},
        {"time as a varint", protobufExport(ids + varintField(7, 1)), false},
    };
    for (const auto& c : cases) {
        auto res = cli.Post("/v1/traces", c.body, "application/x-protobuf");
        ASSERT_TRUE(res) << c.name;
        EXPECT_EQ(res->status, c.accepted ? 200 : 400) << c.name << ": " << res->body;
        // A refusal is answered in the encoding of the request as well, so a protobuf client can
        // decode the error.
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/x-protobuf") << c.name;
    }
}

}  // namespace
}  // namespace shelvora::tenantsim::testing
