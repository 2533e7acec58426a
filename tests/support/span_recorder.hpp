#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tracing/provider.hpp"
#include "tracing/tracer.hpp"

namespace shelvora::testing {

// Keeps every span that ends, in order, so a test reads back exactly what would be exported.
class SpanRecorder final : public tracing::SpanProcessor {
  public:
    struct Store {
        std::mutex mu;
        std::vector<tracing::SpanData> spans;
    };

    explicit SpanRecorder(std::shared_ptr<Store> store) : store_(std::move(store)) {}
    void onEnd(tracing::SpanData span) override {
        std::lock_guard lock(store_->mu);
        store_->spans.push_back(std::move(span));
    }
    void shutdown(const core::Context&) override {}

  private:
    std::shared_ptr<Store> store_;
};

// A tracer provider over a SpanRecorder, and a context that carries it.
struct RecordedTracing {
    std::shared_ptr<SpanRecorder::Store> store = std::make_shared<SpanRecorder::Store>();
    std::shared_ptr<tracing::TracerProvider> provider =
        std::make_shared<tracing::TracerProvider>(std::make_unique<SpanRecorder>(store));
    core::Context ctx = tracing::WithTracerProvider(core::Context::Background(), provider);

    std::vector<tracing::SpanData> spans() const {
        std::lock_guard lock(store->mu);
        return store->spans;
    }
};

// The value of an attribute, or nullptr when the span lacks it.
inline const tracing::AttributeValue* Attr(const tracing::Attributes& attrs,
                                           const std::string& key) {
    auto it = std::find_if(attrs.begin(), attrs.end(),
                           [&](const tracing::Attribute& a) { return a.key == key; });
    return it == attrs.end() ? nullptr : &it->value;
}

}  // namespace shelvora::testing
