/*
 * Carries baggage in a context and writes the trace headers of an outgoing request. WithBaggage
 * stores the list, and Inject later reads it together with the current span; without a valid span
 * the baggage is held back too.
 */
#include "tracing/propagation.hpp"

#include <algorithm>
#include <string_view>

#include "http/url.hpp"
#include "tracing/tracer.hpp"

namespace shelvora::tracing {
namespace {

constexpr core::ContextKey<Baggage> baggageKey{"baggage"};

bool isToken(std::string_view s) {
    static constexpr std::string_view kSeparators = "()<>@,;:\\\"/[]?={} \t";
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        // Bytes from 0x80 up fail whether char is signed or not, being either negative or above
        // 0x7e.
        return c > 0x20 && c < 0x7f && kSeparators.find(c) == std::string_view::npos;
    });
}

std::string encodeBaggage(const Baggage& baggage) {
    std::string out;
    for (const auto& member : baggage) {
        if (!isToken(member.key))
            continue;
        if (!out.empty())
            out += ',';
        // Path escaping leaves only characters a baggage value may hold.
        out += member.key + "=" + http::PathEscape(member.value);
    }
    return out;
}

}  // namespace

core::Context WithBaggage(const core::Context& ctx, Baggage baggage) {
    return ctx.withValue(baggageKey, std::move(baggage));
}

void Inject(const core::Context& ctx, http::Headers& headers) {
    auto span = SpanOf(ctx)->context();
    if (!span.valid())
        return;
    // The flags byte is viewed as a one-element span so that Hex gives it two digits: 1 becomes
    // "01".
    headers.set("Traceparent", "00-" + Hex(span.traceId) + "-" + Hex(span.spanId) + "-" +
                                   Hex(std::span<const std::uint8_t>(&span.flags, 1)));
    if (!span.traceState.empty())
        headers.set("Tracestate", span.traceState);
    if (const auto* baggage = ctx.value(baggageKey)) {
        // The text is empty when no member has a usable key, and then no header is set.
        if (auto text = encodeBaggage(*baggage); !text.empty())
            headers.set("Baggage", text);
    }
}

}  // namespace shelvora::tracing
