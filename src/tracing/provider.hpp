#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/context.hpp"
#include "core/result.hpp"
#include "tracing/span.hpp"

namespace shelvora::tracing {

// Receives every span that ends.
class SpanProcessor {
  public:
    virtual ~SpanProcessor() = default;
    virtual void onEnd(SpanData span) = 0;
    // Exports what is still pending and stops; returns once done or once `ctx` ends,
    // whichever comes first.
    virtual void shutdown(const core::Context& ctx) = 0;
};

// Sends finished spans somewhere. Called from one thread at a time.
class SpanExporter {
  public:
    virtual ~SpanExporter() = default;
    virtual core::Status exportSpans(const core::Context& ctx,
                                     const std::vector<SpanData>& spans) = 0;
};

namespace detail {
struct Pipeline;
}

// Makes recording spans and hands each finished one to its processor. Spans started after
// shutdown record nothing.
class TracerProvider {
  public:
    explicit TracerProvider(std::unique_ptr<SpanProcessor> processor);
    ~TracerProvider();
    TracerProvider(const TracerProvider&) = delete;
    TracerProvider& operator=(const TracerProvider&) = delete;

    // A span of the tracer `scope`; a child of `parent` when that is valid, else the root of a
    // new trace.
    std::shared_ptr<Span> startSpan(std::string scope, std::string name, SpanKind kind,
                                    const SpanContext& parent);
    // Ends the pipeline: what is pending is exported within `ctx`'s time.
    void shutdown(const core::Context& ctx);

  private:
    std::shared_ptr<detail::Pipeline> pipeline_;
};

// Nanoseconds since the Unix epoch, as spans and events record times.
std::uint64_t NowUnixNano();

}  // namespace shelvora::tracing
