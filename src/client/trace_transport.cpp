/*
 * Wraps each request in a client span and passes it to the inner transport under a fresh request
 * id. RoundTrip starts the span, describes it, sends a copy of the request, records the outcome
 * and ends the span, in that order; the outcome itself is returned unchanged. The path, transport
 * error text and echoed id pass through the redaction functions before they reach the span.
 */
#include "client/layers.hpp"
#include "client/redaction.hpp"
#include "client/uuid.hpp"
#include "core/context.hpp"
#include "http/url.hpp"
#include "tracing/exception.hpp"
#include "tracing/propagation.hpp"
#include "tracing/tracer.hpp"

namespace shelvora::client {
namespace {

// Names the span and sets what the request says about itself: method, route (identifiers
// replaced) and host, never the query.
void describeRequest(tracing::Span& span, const http::Request& request) {
    // A URL that does not parse gives an empty route and host; the request still goes on.
    auto url = http::ParseURL(request.url);
    std::string route = url ? redactPath(url->path) : std::string();
    span.setName(request.method + " " + route);
    span.setAttribute("http.request.method", request.method);
    span.setAttribute("url.path", route);
    span.setAttribute("server.address", url ? url->hostname() : std::string());
}

void recordOutcome(tracing::Span& span, const std::string& requestId,
                   const core::Result<http::Response>& outcome) {
    if (!outcome) {
        const auto& err = outcome.error();
        // A cancelled or timed-out call gets this mark alone, with no exception and no error
        // status, so it does not look like a transport failure.
        if (core::Is(err, core::ErrCanceled()) || core::Is(err, core::ErrDeadlineExceeded())) {
            span.setAttribute("shelvora.cancelled", true);
            return;
        }
        tracing::recordException(span, tracing::ErrorTypeName(err), redactErrorMessage(err.text()));
        span.setStatus(tracing::StatusCode::Error, "transport error");
        return;
    }
    span.setAttribute("http.response.status_code", std::int64_t{outcome->status});
    auto echoed = outcome->headers.get("X-Request-Id");
    // Recorded only when the server answers with a different id than the one sent.
    if (!echoed.empty() && echoed != requestId)
        span.setAttribute("shelvora.response_request_id", sanitizeRequestID(echoed));
    // Among answers, only those from 500 up mark the span as failed; a 404 leaves just its status
    // code.
    if (outcome->status >= 500) {
        core::Error failure("HTTP " + std::to_string(outcome->status));
        tracing::recordException(span, tracing::ErrorTypeName(failure), failure.text());
        span.setStatus(tracing::StatusCode::Error, failure.text());
    }
}

}  // namespace

traceTransport::traceTransport(std::shared_ptr<http::Transport> inner) : inner_(std::move(inner)) {}

core::Result<http::Response> traceTransport::RoundTrip(http::Request& request) {
    auto [spanContext, span] = tracing::StartSpan(request.context, "shelvora/client",
                                                  request.method, tracing::SpanKind::Client);
    // With telemetry off the span is the inactive default: nothing to describe.
    if (span->recording())
        describeRequest(*span, request);
    // The headers and context set below go into the copy, so the caller's request does not pick
    // them up and a repeated call gets a span and id of its own.
    http::Request copy = request;
    copy.context = spanContext;
    tracing::Inject(spanContext, copy.headers);
    auto id = NewUUIDv4();
    if (!id) {
        // Nothing has been sent yet, but the span is already open and has to be ended on this path
        // too.
        span->end();
        return core::Fail(id.error());
    }
    copy.headers.set("X-Request-Id", *id);
    span->setAttribute("shelvora.request_id", *id);
    auto outcome = inner_->RoundTrip(copy);
    if (span->recording())
        recordOutcome(*span, *id, outcome);
    span->end();
    return outcome;
}

}  // namespace shelvora::client
