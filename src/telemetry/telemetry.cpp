/*
 * Gives a run that is not traced: there is no flush handle, the context comes back unchanged, and
 * the root span ignores both faults and results.
 */
#include "telemetry/telemetry.hpp"

namespace shelvora::telemetry {

namespace {

// Until the exporter exists every run is untraced: the span records nothing.
class InactiveSpan final : public RootSpan {
  public:
    void recordFault(std::string_view) override {}
    void finish(const std::optional<std::string>&, const core::Status&, bool) override {}
};

}  // namespace

std::unique_ptr<FlushHandle> initTelemetry(const core::Context&) {
    return nullptr;
}

std::pair<core::Context, std::unique_ptr<RootSpan>> startRootSpan(const core::Context& ctx) {
    // A real object instead of null lets finishRootSpan take a reference and call it without a
    // check.
    return {ctx, std::make_unique<InactiveSpan>()};
}

void finishRootSpan(RootSpan& span, const std::optional<std::string>& commandPath,
                    const core::Status& outcome, bool cancelled) {
    span.finish(commandPath, outcome, cancelled);
}

// The null that initTelemetry returns here makes this do nothing.
void flushTelemetry(const core::Context& ctx, FlushHandle* handle) {
    if (handle == nullptr)
        return;
    handle->flush(ctx, std::chrono::seconds(2));
}

}  // namespace shelvora::telemetry
