#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "tracing/provider.hpp"

namespace shelvora::tracing {

// Reports what went wrong inside the pipeline (a failed export); must not block.
using ErrorHandler = std::function<void(const core::Error&)>;

// The customary batch settings of tracing libraries.
struct BatchOptions {
    std::size_t maxQueue = 2048;  // spans beyond this are dropped
    std::chrono::milliseconds scheduleDelay{5000};
    std::size_t maxBatch = 512;
    ErrorHandler onError;  // none: errors are dropped
};

// Queues finished spans and exports them in batches from one background thread: when a batch
// is full, when the schedule delay has passed, and at shutdown.
class BatchSpanProcessor final : public SpanProcessor {
  public:
    explicit BatchSpanProcessor(std::unique_ptr<SpanExporter> exporter, BatchOptions options = {});
    // Without a shutdown first, what is queued is dropped and an export under way is abandoned.
    ~BatchSpanProcessor() override;

    void onEnd(SpanData span) override;
    // Exports the rest; once `ctx` ends the export under way is cancelled and the rest is
    // dropped, so this never outlives `ctx` by more than the cancellation takes.
    void shutdown(const core::Context& ctx) override;

  private:
    void run();
    void exportBatch(const std::vector<SpanData>& batch);
    void stopThread();

    std::unique_ptr<SpanExporter> exporter_;
    BatchOptions options_;
    // Cancelled to abandon the export under way.
    core::Context abandonCtx_ = core::Context::Background();
    std::function<void()> abandon_;

    std::mutex mu_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<SpanData> queue_;
    bool stopping_ = false;
    bool finished_ = false;
    std::thread thread_;
};

}  // namespace shelvora::tracing
