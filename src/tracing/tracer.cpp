/*
 * Keeps the tracer provider and the current span in a context and starts spans from them.
 * WithTracerProvider has to come first; StartSpan then finds the provider, takes the context's
 * span as the parent and returns a context holding the new span, so nested calls form a tree.
 * Where the provider or span is missing, callers get a shared inactive span and need no null
 * checks.
 */
#include "tracing/tracer.hpp"

namespace shelvora::tracing {
namespace {

constexpr core::ContextKey<std::shared_ptr<TracerProvider>> providerKey{"tracer-provider"};
constexpr core::ContextKey<std::shared_ptr<Span>> spanKey{"span"};

class inactiveSpan final : public Span {
  public:
    bool recording() const override { return false; }
    SpanContext context() const override { return {}; }
    void setName(std::string) override {}
    void setAttribute(std::string, AttributeValue) override {}
    void addEvent(std::string, Attributes) override {}
    void setStatus(StatusCode, std::string) override {}
    void end() override {}
};

}  // namespace

const std::shared_ptr<Span>& InactiveSpan() {
    // One instance can serve all callers because it has no state, and a function-local static is
    // initialised once even when several threads arrive together.
    static const std::shared_ptr<Span> span = std::make_shared<inactiveSpan>();
    return span;
}

core::Context WithTracerProvider(const core::Context& ctx,
                                 std::shared_ptr<TracerProvider> provider) {
    return ctx.withValue(providerKey, std::move(provider));
}

std::pair<core::Context, std::shared_ptr<Span>> StartSpan(const core::Context& ctx,
                                                          std::string_view tracer, std::string name,
                                                          SpanKind kind) {
    const auto* provider = ctx.value(providerKey);
    if (provider == nullptr || *provider == nullptr)
        return {ctx, InactiveSpan()};
    // Without a current span, SpanOf gives the inactive one, whose invalid context makes startSpan
    // begin a new trace.
    auto span =
        (*provider)->startSpan(std::string(tracer), std::move(name), kind, SpanOf(ctx)->context());
    return {ctx.withValue(spanKey, span), span};
}

std::shared_ptr<Span> SpanOf(const core::Context& ctx) {
    const auto* span = ctx.value(spanKey);
    return span != nullptr && *span != nullptr ? *span : InactiveSpan();
}

}  // namespace shelvora::tracing
