/*
 * Builds the JSON text of a trace export from a resource and a batch of spans. EncodeTraces groups
 * the spans by scope under a single resource, and the helpers build the tree from the inside out:
 * values, attribute lists, events, then spans. The ordered JSON type keeps members in the order
 * they are inserted.
 */
#include "tracing/otlp_json.hpp"

#include <cmath>
#include <map>

#include <nlohmann/json.hpp>

namespace shelvora::tracing {
namespace {

using Json = nlohmann::ordered_json;

Json anyValue(const AttributeValue& value) {
    struct visitor {
        Json operator()(const std::string& s) const { return {{"stringValue", s}}; }
        Json operator()(bool b) const { return {{"boolValue", b}}; }
        // Text keeps every digit, while a JSON reader that holds numbers as doubles loses
        // exactness beyond 2^53.
        Json operator()(std::int64_t i) const { return {{"intValue", std::to_string(i)}}; }
        Json operator()(double d) const {
            // JSON has no numbers for these; the protobuf mapping spells them as strings.
            if (std::isnan(d))
                return {{"doubleValue", "NaN"}};
            if (std::isinf(d))
                return {{"doubleValue", d > 0 ? "Infinity" : "-Infinity"}};
            return {{"doubleValue", d}};
        }
    };
    return std::visit(visitor{}, value);
}

Json keyValues(const Attributes& attributes) {
    // Starting from an explicit array makes an empty list encode as [] rather than null.
    Json out = Json::array();
    for (const auto& a : attributes)
        out.push_back({{"key", a.key}, {"value", anyValue(a.value)}});
    return out;
}

Json event(const Event& e) {
    Json out = {{"timeUnixNano", std::to_string(e.timeUnixNano)}, {"name", e.name}};
    if (!e.attributes.empty())
        out["attributes"] = keyValues(e.attributes);
    return out;
}

Json span(const SpanData& s) {
    Json out = {{"traceId", Hex(s.context.traceId)}, {"spanId", Hex(s.context.spanId)}};
    if (!s.context.traceState.empty())
        out["traceState"] = s.context.traceState;
    // A root span has no parent id to send, so the member is left out instead of being written as
    // zeros.
    if (!IsZero(s.parentSpanId))
        out["parentSpanId"] = Hex(s.parentSpanId);
    out["name"] = s.name;
    out["kind"] = static_cast<int>(s.kind);
    out["startTimeUnixNano"] = std::to_string(s.startUnixNano);
    out["endTimeUnixNano"] = std::to_string(s.endUnixNano);
    if (!s.attributes.empty())
        out["attributes"] = keyValues(s.attributes);
    if (!s.events.empty()) {
        Json events = Json::array();
        for (const auto& e : s.events)
            events.push_back(event(e));
        out["events"] = std::move(events);
    }
    if (s.status != StatusCode::Unset) {
        Json status = Json::object();
        if (!s.statusMessage.empty())
            status["message"] = s.statusMessage;
        // An error with the message "boom" encodes as {"message":"boom","code":2}.
        status["code"] = static_cast<int>(s.status);
        out["status"] = std::move(status);
    }
    return out;
}

}  // namespace

std::string EncodeTraces(const Resource& resource, const std::vector<SpanData>& spans) {
    Json scopes = Json::array();
    std::map<std::string, std::size_t> scopeIndex;
    for (const auto& s : spans) {
        // scopes.size() is read before the push below, so it is the index the new group will get:
        // spans from scopes "a", "b", "a" land in groups 0, 1, 0. The map holds positions rather
        // than pointers, so they stay right as the array grows.
        auto [it, added] = scopeIndex.try_emplace(s.scope, scopes.size());
        if (added)
            scopes.push_back({{"scope", {{"name", s.scope}}}, {"spans", Json::array()}});
        scopes[it->second]["spans"].push_back(span(s));
    }
    Json resourceSpans = {{"resource", {{"attributes", keyValues(resource)}}},
                          {"scopeSpans", std::move(scopes)}};
    Json request = {{"resourceSpans", Json::array({std::move(resourceSpans)})}};
    // Texts that are not UTF-8 (a server's bytes in an error text) must not stop the export.
    return request.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace shelvora::tracing
