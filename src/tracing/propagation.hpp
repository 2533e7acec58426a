#pragma once

#include <string>
#include <vector>

#include "core/context.hpp"
#include "http/headers.hpp"

namespace shelvora::tracing {

// W3C Baggage: name/value pairs that travel with a request to every service it reaches.
struct BaggageMember {
    std::string key;  // a token (RFC 7230); members with other keys are not sent
    std::string value;
};
using Baggage = std::vector<BaggageMember>;

core::Context WithBaggage(const core::Context& ctx, Baggage baggage);

// The W3C Trace Context and Baggage headers for an outgoing request: `traceparent` for the
// span `ctx` carries, `tracestate` and `baggage` when they have content. Nothing is written
// without a valid span (the inactive default).
void Inject(const core::Context& ctx, http::Headers& headers);

}  // namespace shelvora::tracing
