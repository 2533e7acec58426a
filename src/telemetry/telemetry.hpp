#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/context.hpp"
#include "core/result.hpp"

namespace shelvora::telemetry {

// Keeps the exporter of one run alive until it is flushed. Absent when telemetry is off.
class FlushHandle {
  public:
    virtual ~FlushHandle() = default;
    // Sends what is pending, waiting at most the given time.
    virtual void flush(const core::Context& ctx, std::chrono::milliseconds limit) = 0;
};

// The span that covers one command run.
class RootSpan {
  public:
    virtual ~RootSpan() = default;
    // Records a fault that is about to end the process, then ends the span.
    virtual void recordFault(std::string_view what) = 0;
    virtual void finish(const std::optional<std::string>& commandPath, const core::Status& outcome,
                        bool cancelled) = 0;
};

// Starts telemetry for this run; none when it is off.
std::unique_ptr<FlushHandle> initTelemetry(const core::Context& ctx);

// Starts the root span named "shelvora"; the returned context carries it.
std::pair<core::Context, std::unique_ptr<RootSpan>> startRootSpan(const core::Context& ctx);

void finishRootSpan(RootSpan& span, const std::optional<std::string>& commandPath,
                    const core::Status& outcome, bool cancelled);

// Waits at most two seconds; does nothing without a handle.
void flushTelemetry(const core::Context& ctx, FlushHandle* handle);

}  // namespace shelvora::telemetry
