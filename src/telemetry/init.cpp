/*
 * Assembles the export pipeline of a run and shuts it down again. Init picks the target, then
 * wraps transport, exporter and batch processor into a tracer provider owned by the returned
 * FlushHandle. Errors reported along the way go to a shared log, which flush prints last.
 */
#include "client/curl_transport.hpp"
#include "telemetry/consent.hpp"
#include "telemetry/dev_errors.hpp"
#include "telemetry/telemetry.hpp"
#include "tracing/batch_processor.hpp"
#include "tracing/otlp_http.hpp"

namespace shelvora::telemetry {
namespace {

constexpr std::chrono::milliseconds kExportTimeout{2000};

core::Result<tracing::ExportTarget> exportTarget(const InitOptions& options,
                                                 const tracing::ErrorHandler& onError) {
    // A release build ignores the environment's target and sends no extra headers; its push key
    // travels as a resource attribute instead.
    if (options.build.release())
        return tracing::ExportTarget{std::string(options.build.endpoint), {}};
    return tracing::TargetFromEnvironment(options.env, onError);
}

}  // namespace

FlushHandle::FlushHandle(std::shared_ptr<tracing::TracerProvider> provider,
                         std::shared_ptr<devErrorLog> devErrors, std::ostream& err)
    : provider_(std::move(provider)), devErrors_(std::move(devErrors)), err_(err) {}

FlushHandle::~FlushHandle() = default;

void FlushHandle::flush(const core::Context& ctx) {
    // Shutdown comes first because its last exports can still add errors to the log.
    provider_->shutdown(ctx);
    if (devErrors_)
        devErrors_->writeTo(err_);
}

std::unique_ptr<FlushHandle> Init(const InitOptions& options) {
    // Only a development build forced on shows what goes wrong; everyone else is never
    // bothered by the telemetry's own failures.
    std::shared_ptr<devErrorLog> devErrors;
    // Stays empty unless the log below exists; the batch processor checks for that before calling
    // it.
    tracing::ErrorHandler onError;
    if (!options.build.release() && truthy(options.env.value("SHELVORA_TELEMETRY"))) {
        devErrors = std::make_shared<devErrorLog>();
        // The handler shares ownership of the log, so a report from the export thread still finds
        // it alive.
        onError = [devErrors](const core::Error& err) { devErrors->add(err); };
    }
    auto target = exportTarget(options, onError);
    // Leaving before the transport is made means a run without a target never creates a
    // CurlTransport.
    if (!target)
        return nullptr;
    auto transport = options.transport ? options.transport
                                       : std::make_shared<client::CurlTransport>(options.env);
    auto resource =
        tracing::MergeResources(tracing::MergeResources(buildResource(options.facts, options.build),
                                                        tracing::LibraryResource()),
                                tracing::ResourceFromEnvironment(options.env, onError));
    auto exporter = std::make_unique<tracing::OtlpHttpExporter>(tracing::OtlpHttpOptions{
        .transport = std::move(transport),
        .endpoint = std::move(target->endpoint),
        .headers = std::move(target->headers),
        .resource = std::move(resource),
        .timeout = kExportTimeout,
    });
    tracing::BatchOptions batch;
    batch.onError = onError;
    auto provider = std::make_shared<tracing::TracerProvider>(
        std::make_unique<tracing::BatchSpanProcessor>(std::move(exporter), std::move(batch)));
    return std::make_unique<FlushHandle>(std::move(provider), std::move(devErrors), options.err);
}

}  // namespace shelvora::telemetry
