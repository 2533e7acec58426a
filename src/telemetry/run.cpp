/*
 * Carries a run's telemetry from the decision to the final flush. initTelemetry yields a handle or
 * null, startRootSpan puts the handle's provider into the context, finishRootSpan or the crash
 * path closes the span, and flushTelemetry then exports it. A null handle is the normal "off"
 * state and passes through these steps.
 */
#include "apierr/apierr.hpp"
#include "client/redaction.hpp"
#include "telemetry/consent.hpp"
#include "telemetry/notice.hpp"
#include "telemetry/outcome.hpp"
#include "telemetry/telemetry.hpp"
#include "tracing/exception.hpp"
#include "tracing/tracer.hpp"

namespace shelvora::telemetry {
namespace {

constexpr std::chrono::seconds kFlushLimit{2};

}  // namespace

std::unique_ptr<FlushHandle> initTelemetry(const RunSetup& setup) {
    if (IsCompletionRun(setup.args))
        return nullptr;
    // A failed load is passed on as an error instead of ending the run, so the environment
    // switches are still tested before it.
    auto file = setup.store.loadFile();
    auto decision = file ? Decide(setup.args, setup.env, file->Telemetry, nullptr)
                         : Decide(setup.args, setup.env, std::nullopt, &file.error());
    if (!decision.enabled)
        return nullptr;
    auto handle = Init({.env = setup.env,
                        .facts = setup.facts,
                        .build = CompiledExportSettings(),
                        .err = setup.err,
                        .transport = nullptr});
    // The notice appears only once tracing has really been set up, not merely been decided on.
    if (handle)
        MaybeNotify(setup.err, setup.errIsTerminal, setup.store);
    return handle;
}

std::pair<core::Context, std::unique_ptr<RootSpan>> startRootSpan(const core::Context& ctx,
                                                                  const FlushHandle* handle) {
    auto traced = handle != nullptr ? tracing::WithTracerProvider(ctx, handle->provider()) : ctx;
    auto [spanContext, span] = tracing::StartSpan(traced, "shelvora", "shelvora");
    return {spanContext, std::make_unique<RootSpan>(std::move(span))};
}

void finishRootSpan(RootSpan& root, const std::optional<std::string>& commandPath,
                    const core::Status& outcome, bool cancelled) {
    auto& span = root.span();
    const std::string name = commandPath.value_or("shelvora");
    span.setName(name);
    // Null stands for success, which spanOutcome reports as "ok" whatever the cancelled flag says.
    const core::Error* err = outcome ? nullptr : &outcome.error();
    auto result = spanOutcome(err, cancelled);
    span.setAttribute("appsignal.action_name", name);
    span.setAttribute("shelvora.exit_code", std::int64_t{apierr::ExitCode(outcome)});
    span.setAttribute("shelvora.error_class", result.errorClass);
    if (result.cancelled)
        span.setAttribute("shelvora.cancelled", true);
    // spanOutcome never sets isError for a null error, so err can be dereferenced here.
    if (result.isError) {
        tracing::recordException(span, tracing::ErrorTypeName(*err),
                                 exceptionMessage(result.errorClass, *err));
        span.setStatus(tracing::StatusCode::Error, result.errorClass);
    }
    // Ending comes last because the attributes and status must be on the span before it is handed
    // over for export.
    span.end();
}

void RootSpan::recordFault(std::string_view what, std::string_view stackTrace) {
    // The command path is not known on this route, so the fixed name is used.
    span_->setAttribute("appsignal.action_name", std::string("shelvora"));
    tracing::recordException(*span_, "panic",
                             client::redactErrorMessage("panic: " + std::string(what)),
                             {{"exception.stacktrace", std::string(stackTrace)}});
    span_->setStatus(tracing::StatusCode::Error, "panic");
    span_->end();
}

void flushTelemetry(const core::Context& ctx, FlushHandle* handle) {
    if (handle == nullptr)
        return;
    // Detached from the caller's cancellation, so an interrupted run can still send its span
    // within the limit.
    auto [limited, release] = core::WithTimeout(ctx.withoutCancel(), kFlushLimit);
    try {
        handle->flush(limited);
    } catch (...) {  // NOLINT(bugprone-empty-catch): a failed export never changes a run's end
    }
    release();
}

}  // namespace shelvora::telemetry
