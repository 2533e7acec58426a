/*
 * Creates recording spans and passes their data to the processor when they end. startSpan makes a
 * span that shares ownership of the pipeline, callers fill it in, and end() moves the collected
 * data through the pipeline to the processor. Each span guards its own data with a mutex, while
 * the pipeline's mutex guards the shutdown flag and the calls to onEnd. Once the flag is set, new
 * spans are inactive and those still open are dropped when they end.
 */
#include "tracing/provider.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace shelvora::tracing {

namespace detail {

struct Pipeline {
    std::mutex mu;
    std::unique_ptr<SpanProcessor> processor;
    bool shutDown = false;

    void finished(SpanData span) {
        // Holding the lock across onEnd means that once shutdown has set the flag, no onEnd call
        // is running or can start. It also means that onEnd must not end another span of this
        // provider, which would lock mu again.
        std::lock_guard lock(mu);
        if (!shutDown)
            processor->onEnd(std::move(span));
    }
};

}  // namespace detail

namespace {

class recordingSpan final : public Span {
  public:
    recordingSpan(std::shared_ptr<detail::Pipeline> pipeline, SpanData data)
        : pipeline_(std::move(pipeline)), context_(data.context), data_(std::move(data)) {}

    bool recording() const override { return true; }
    SpanContext context() const override { return context_; }

    void setName(std::string name) override {
        std::lock_guard lock(mu_);
        if (!ended_)
            data_.name = std::move(name);
    }

    void setAttribute(std::string key, AttributeValue value) override {
        std::lock_guard lock(mu_);
        if (ended_)
            return;
        auto& attrs = data_.attributes;
        auto same = std::find_if(attrs.begin(), attrs.end(),
                                 [&](const Attribute& a) { return a.key == key; });
        if (same != attrs.end())
            same->value = std::move(value);
        else
            attrs.push_back({std::move(key), std::move(value)});
    }

    void addEvent(std::string name, Attributes attributes) override {
        std::lock_guard lock(mu_);
        if (!ended_)
            data_.events.push_back({std::move(name), NowUnixNano(), std::move(attributes)});
    }

    void setStatus(StatusCode code, std::string description) override {
        std::lock_guard lock(mu_);
        // An Ok status is final; Unset never replaces a status already set.
        if (ended_ || data_.status == StatusCode::Ok || code == StatusCode::Unset)
            return;
        data_.status = code;
        // An Ok that follows an Error also clears the earlier message.
        data_.statusMessage = code == StatusCode::Error ? std::move(description) : std::string();
    }

    void end() override {
        SpanData done;
        {
            std::lock_guard lock(mu_);
            if (ended_)
                return;
            ended_ = true;
            data_.endUnixNano = NowUnixNano();
            done = std::move(data_);
        }
        // Called after mu_ is released, so the processor's work does not hold up other threads
        // using this span.
        pipeline_->finished(std::move(done));
    }

  private:
    std::shared_ptr<detail::Pipeline> pipeline_;
    // Declared before data_, so the constructor copies the context before it moves the data. Being
    // const, it is read without the lock and stays available after end().
    const SpanContext context_;
    std::mutex mu_;
    bool ended_ = false;
    SpanData data_;  // moved to the pipeline when the span ends
};

}  // namespace

TracerProvider::TracerProvider(std::unique_ptr<SpanProcessor> processor)
    : pipeline_(std::make_shared<detail::Pipeline>()) {
    // The processor must not be null, since finished() and shutdown() call it directly.
    pipeline_->processor = std::move(processor);
}

TracerProvider::~TracerProvider() = default;

std::shared_ptr<Span> TracerProvider::startSpan(std::string scope, std::string name, SpanKind kind,
                                                const SpanContext& parent) {
    {
        // The lock is released before the span is built, so a shutdown may come in between;
        // finished() then drops that span when it ends.
        std::lock_guard lock(pipeline_->mu);
        if (pipeline_->shutDown)
            return InactiveSpan();
    }
    SpanData data;
    data.scope = std::move(scope);
    data.name = std::move(name);
    data.kind = kind;
    if (parent.valid()) {
        data.context.traceId = parent.traceId;
        data.context.traceState = parent.traceState;
        data.parentSpanId = parent.spanId;
    } else {
        // A failure to make an id yields an inactive span rather than an error, so the traced
        // operation carries on untraced.
        auto traceId = NewTraceId();
        if (!traceId)
            return InactiveSpan();
        data.context.traceId = *traceId;
    }
    auto spanId = NewSpanId();
    if (!spanId)
        return InactiveSpan();
    data.context.spanId = *spanId;
    data.context.flags = kSampled;
    data.startUnixNano = NowUnixNano();
    return std::make_shared<recordingSpan>(pipeline_, std::move(data));
}

void TracerProvider::shutdown(const core::Context& ctx) {
    {
        std::lock_guard lock(pipeline_->mu);
        if (pipeline_->shutDown)
            return;
        pipeline_->shutDown = true;
    }
    // Runs outside the lock because it may take until ctx ends, and startSpan and finished()
    // should not wait for it. The flag ensures it is called only once.
    pipeline_->processor->shutdown(ctx);
}

std::uint64_t NowUnixNano() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

}  // namespace shelvora::tracing
