#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/context.hpp"
#include "tracing/provider.hpp"
#include "tracing/span.hpp"

namespace shelvora::tracing {

// The tracer provider travels in the context of a run rather than in a global, so that runs in
// one process (the in-process command tests) never share one. Without a provider every span
// is the inactive default.
core::Context WithTracerProvider(const core::Context& ctx,
                                 std::shared_ptr<TracerProvider> provider);

// Starts a span from the tracer named `tracer`, as a child of the span `ctx` carries; the
// returned context carries the new span.
std::pair<core::Context, std::shared_ptr<Span>> StartSpan(const core::Context& ctx,
                                                          std::string_view tracer, std::string name,
                                                          SpanKind kind = SpanKind::Internal);

// The span `ctx` carries, or the inactive default.
std::shared_ptr<Span> SpanOf(const core::Context& ctx);

}  // namespace shelvora::tracing
