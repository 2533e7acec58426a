// The OTLP/JSON encoder with what telemetry feeds it: a resource read from
// OTEL_SERVICE_NAME and OTEL_RESOURCE_ATTRIBUTES (the input's first two lines) merged over the
// library's own, and spans whose names, attributes, events and status texts hold any bytes
// (server error texts, arguments). The export is always strict JSON (bytes that are not UTF-8
// replaced), resource keys are unique, and every span comes out once, under its tracer, with
// its ids, times, kind and values.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "check.hpp"
#include "core/env.hpp"
#include "core/text.hpp"
#include "tracing/otlp_json.hpp"
#include "tracing/resource.hpp"

namespace tracing = shelvora::tracing;
using Json = nlohmann::json;

namespace {

// Bounds handed to the data provider: an export holds at most 5 spans, with at most 4 attributes
// on a span and 4 on its event.
constexpr std::size_t kMaxText = 40;
constexpr std::size_t kMaxSpans = 5;
constexpr std::size_t kMaxAttributes = 4;

// Returns the text before the first newline and moves input past that newline. Without a newline
// the whole rest is the line and input becomes empty, so a further call returns an empty line.
std::string_view takeLine(std::string_view& input) {
    std::size_t end = input.find('\n');
    std::string_view line = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    return line;
}

tracing::AttributeValue value(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0:
            return in.ConsumeRandomLengthString(kMaxText);
        case 1:
            return in.ConsumeBool();
        case 2:
            return in.ConsumeIntegral<std::int64_t>();
        default:
            return in.ConsumeFloatingPoint<double>();
    }
}

// The count is drawn first and the records filled after it. Once the provider runs dry, it returns
// empty strings and the low end of each range, so the remaining records are still built, with
// empty keys and empty string values.
tracing::Attributes attributes(FuzzedDataProvider& in) {
    tracing::Attributes out(in.ConsumeIntegralInRange<std::size_t>(0, kMaxAttributes));
    for (auto& a : out) {
        a.key = in.ConsumeRandomLengthString(kMaxText);
        a.value = value(in);
    }
    return out;
}

template <std::size_t N>
void fill(FuzzedDataProvider& in, std::array<std::uint8_t, N>& id) {
    for (auto& b : id)
        b = in.ConsumeIntegral<std::uint8_t>();
}

tracing::SpanData span(FuzzedDataProvider& in) {
    tracing::SpanData s;
    // The fixed name lets several spans share one tracer, which random names would rarely do; the
    // grouping check needs both cases.
    s.scope = in.ConsumeBool() ? "shelvora" : in.ConsumeRandomLengthString(kMaxText);
    fill(in, s.context.traceId);
    fill(in, s.context.spanId);
    // A skipped parent id stays all zero, which marks a root span. Random bytes can be all zero
    // too, so checkSpan looks at the id itself and not at this choice.
    if (in.ConsumeBool())
        fill(in, s.parentSpanId);
    s.context.traceState = in.ConsumeRandomLengthString(kMaxText);
    s.name = in.ConsumeRandomLengthString(kMaxText);
    s.kind = static_cast<tracing::SpanKind>(in.ConsumeIntegralInRange(1, 5));
    s.startUnixNano = in.ConsumeIntegral<std::uint64_t>();
    s.endUnixNano = in.ConsumeIntegral<std::uint64_t>();
    s.attributes = attributes(in);
    // At most one event. The braces evaluate left to right, so name, time and attributes are drawn
    // from the input in that order.
    if (in.ConsumeBool())
        s.events.push_back({in.ConsumeRandomLengthString(kMaxText),
                            in.ConsumeIntegral<std::uint64_t>(), attributes(in)});
    s.status = static_cast<tracing::StatusCode>(in.ConsumeIntegralInRange(0, 2));
    if (s.status == tracing::StatusCode::Error)
        s.statusMessage = in.ConsumeRandomLengthString(kMaxText);
    return s;
}

// A text as the export carries it: itself when it is UTF-8, else at least valid UTF-8.
void checkText(const Json& got, const std::string& sent) {
    // Replaced bytes make the exported text differ from what was sent, so for invalid input only
    // the JSON type is compared here. That the result is valid UTF-8 follows from the strict parse
    // of the whole document.
    FUZZ_CHECK(got.is_string());
    if (shelvora::core::ValidUtf8(sent))
        FUZZ_CHECK(got.get<std::string>() == sent);
}

// The stored C++ type decides which member must be present; at() throws when the encoder chose
// another one, which ends the run as a failure.
void checkValue(const Json& got, const tracing::AttributeValue& sent) {
    if (const auto* s = std::get_if<std::string>(&sent)) {
        checkText(got.at("stringValue"), *s);
    } else if (const auto* b = std::get_if<bool>(&sent)) {
        FUZZ_CHECK(got.at("boolValue") == *b);
    } else if (const auto* i = std::get_if<std::int64_t>(&sent)) {
        // 64-bit integers travel as decimal strings, since many JSON readers hold numbers as
        // doubles and lose digits above 2^53. A sent -5 must come back as "-5", not as the number.
        FUZZ_CHECK(got.at("intValue") == std::to_string(*i));
    } else {
        double d = std::get<double>(sent);
        const Json& v = got.at("doubleValue");
        // JSON has no literal for these values, so they are expected as strings. NaN needs its own
        // test because it never equals itself; finite values must survive the round trip exactly.
        if (std::isnan(d))
            FUZZ_CHECK(v == "NaN");
        else if (std::isinf(d))
            FUZZ_CHECK(v == (d > 0 ? "Infinity" : "-Infinity"));
        else
            FUZZ_CHECK(v.is_number() && v.get<double>() == d);
    }
}

// An empty list must leave the key out altogether. Otherwise order is kept, and the sizes are
// compared before indexing because reading past the end of a const array is undefined.
void checkAttributes(const Json& owner, const tracing::Attributes& sent) {
    if (sent.empty()) {
        FUZZ_CHECK(!owner.contains("attributes"));
        return;
    }
    const Json& got = owner.at("attributes");
    FUZZ_CHECK(got.size() == sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        checkText(got[i].at("key"), sent[i].key);
        checkValue(got[i].at("value"), sent[i].value);
    }
}

void checkSpan(const Json& got, const tracing::SpanData& sent) {
    FUZZ_CHECK(got.at("traceId") == tracing::Hex(sent.context.traceId));
    FUZZ_CHECK(got.at("spanId") == tracing::Hex(sent.context.spanId));
    FUZZ_CHECK(got.contains("parentSpanId") == !tracing::IsZero(sent.parentSpanId));
    checkText(got.at("name"), sent.name);
    FUZZ_CHECK(got.at("kind") == static_cast<int>(sent.kind));
    FUZZ_CHECK(got.at("startTimeUnixNano") == std::to_string(sent.startUnixNano));
    FUZZ_CHECK(got.at("endTimeUnixNano") == std::to_string(sent.endUnixNano));
    checkAttributes(got, sent.attributes);
    // A missing "events" key counts as an empty array, so a span without events passes either way.
    // The loop below indexes the key directly, which is sound only because this check proved that
    // the events are there.
    FUZZ_CHECK(got.value("events", Json::array()).size() == sent.events.size());
    for (std::size_t i = 0; i < sent.events.size(); ++i) {
        checkText(got["events"][i].at("name"), sent.events[i].name);
        checkAttributes(got["events"][i], sent.events[i].attributes);
    }
    FUZZ_CHECK(got.contains("status") == (sent.status != tracing::StatusCode::Unset));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    std::string_view input = shelvora::fuzz::AsText(data, size);
    // Elements of a braced list are evaluated in order, so the first line becomes the service name
    // and the second the attributes. What is left in input afterwards feeds the spans.
    shelvora::core::MapEnv env({{"OTEL_SERVICE_NAME", std::string(takeLine(input))},
                                {"OTEL_RESOURCE_ATTRIBUTES", std::string(takeLine(input))}});
    auto resource = tracing::MergeResources(tracing::LibraryResource(),
                                            tracing::ResourceFromEnvironment(env, nullptr));
    // insert reports false for a key already in the set, so a key present in both merged resources
    // must come out once.
    std::set<std::string> keys;
    for (const auto& a : resource)
        FUZZ_CHECK(keys.insert(a.key).second);

    FuzzedDataProvider in(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    std::vector<tracing::SpanData> spans(in.ConsumeIntegralInRange<std::size_t>(0, kMaxSpans));
    for (auto& s : spans)
        s = span(in);

    std::string text = tracing::EncodeTraces(resource, spans);
    // With exceptions off, a syntax error or invalid UTF-8 gives a discarded value instead of a
    // throw, and the next check reports it.
    Json doc = Json::parse(text, nullptr, false);
    FUZZ_CHECK(!doc.is_discarded());
    const Json& resourceSpans = doc.at("resourceSpans").at(0);
    checkAttributes(resourceSpans.at("resource"), resource);

    // Spans in input order within each tracer's group, groups in order of first appearance.
    std::vector<std::string> scopeOrder;
    // Groups are keyed by the tracer name as sent, so two names with different invalid bytes stay
    // two groups even if their exported texts look alike. The pointers refer into spans, which
    // must not be resized from here on.
    std::map<std::string, std::vector<const tracing::SpanData*>> byScope;
    for (const auto& s : spans) {
        // The lookup has to come before operator[], which would insert the name. Tracers b, a, b
        // give the order b, a, with the first and third spans under b; the map alone would sort a
        // first.
        if (!byScope.contains(s.scope))
            scopeOrder.push_back(s.scope);
        byScope[s.scope].push_back(&s);
    }
    const Json& scopes = resourceSpans.at("scopeSpans");
    // Equal group counts here and equal span counts in each group below prove together that no
    // span is lost, repeated or moved to another tracer.
    FUZZ_CHECK(scopes.size() == scopeOrder.size());
    for (std::size_t i = 0; i < scopeOrder.size(); ++i) {
        checkText(scopes[i].at("scope").at("name"), scopeOrder[i]);
        const auto& sent = byScope[scopeOrder[i]];
        const Json& got = scopes[i].at("spans");
        FUZZ_CHECK(got.size() == sent.size());
        for (std::size_t j = 0; j < sent.size(); ++j)
            checkSpan(got[j], *sent[j]);
    }
    return 0;
}
