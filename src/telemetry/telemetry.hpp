#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config.hpp"
#include "core/context.hpp"
#include "core/env.hpp"
#include "core/result.hpp"
#include "http/message.hpp"
#include "telemetry/export_settings.hpp"
#include "telemetry/resource.hpp"
#include "tracing/provider.hpp"
#include "tracing/span.hpp"

namespace shelvora::telemetry {

class devErrorLog;

// The tracing of one run while telemetry is on: keeps the exporter alive until the run is
// flushed. Absent when telemetry is off.
class FlushHandle {
  public:
    FlushHandle(std::shared_ptr<tracing::TracerProvider> provider,
                std::shared_ptr<devErrorLog> devErrors, std::ostream& err);
    ~FlushHandle();
    FlushHandle(const FlushHandle&) = delete;
    FlushHandle& operator=(const FlushHandle&) = delete;

    const std::shared_ptr<tracing::TracerProvider>& provider() const { return provider_; }
    // Exports what is pending and stops within `ctx`'s time; then, in a development build
    // forced on, writes the errors the exporter reported.
    void flush(const core::Context& ctx);

  private:
    std::shared_ptr<tracing::TracerProvider> provider_;
    std::shared_ptr<devErrorLog> devErrors_;
    std::ostream& err_;
};

struct InitOptions {
    const core::Env& env;
    BuildFacts facts;
    ExportSettings build = CompiledExportSettings();
    std::ostream& err;  // where the development-mode error lines go
    // Carries the exports; null means libcurl (set up only now, so a run without telemetry
    // never initialises it).
    std::shared_ptr<http::Transport> transport;
};

// Sets up tracing for a run whose decision was "on": an OTLP/HTTP exporter (two seconds per
// export, no retries) behind a batching processor. A release build sends to its own endpoint;
// a development build to the standard environment settings' (OTEL_EXPORTER_OTLP_*). None when
// the exporter cannot be made: telemetry then stays off, silently.
std::unique_ptr<FlushHandle> Init(const InitOptions& options);

// What the process entry knows that the decision needs.
struct RunSetup {
    std::vector<std::string> args;  // the process arguments, program name first
    const core::Env& env;
    const config::Store& store;
    BuildFacts facts;
    std::ostream& err;
    bool errIsTerminal = false;
};

// Decides (a completion run never even reads the configuration), and when the answer is "on"
// starts tracing and shows the one-time notice on a terminal. None when telemetry is off.
std::unique_ptr<FlushHandle> initTelemetry(const RunSetup& setup);

// The span that covers one command run.
class RootSpan {
  public:
    explicit RootSpan(std::shared_ptr<tracing::Span> span) : span_(std::move(span)) {}
    tracing::Span& span() const { return *span_; }
    // The crash path: records a fault about to end the process ("panic", its message with
    // every URL cut to scheme and host, the stack trace), then ends the span.
    void recordFault(std::string_view what, std::string_view stackTrace);

  private:
    std::shared_ptr<tracing::Span> span_;
};

// Starts the root span "shelvora" from the tracer "shelvora"; the returned context carries the
// span and, with telemetry on, the tracing of the run, so every API request below it becomes a
// client span. Without a handle the span is the inactive default.
std::pair<core::Context, std::unique_ptr<RootSpan>> startRootSpan(const core::Context& ctx,
                                                                  const FlushHandle* handle);

// Names the span after the command path ("shelvora" when no command was found), sets the
// exit code and outcome class, records failures, ends the span.
void finishRootSpan(RootSpan& span, const std::optional<std::string>& commandPath,
                    const core::Status& outcome, bool cancelled);

// Waits at most two seconds, even when `ctx` is cancelled; does nothing without a handle.
void flushTelemetry(const core::Context& ctx, FlushHandle* handle);

}  // namespace shelvora::telemetry
