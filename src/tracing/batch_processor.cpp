/*
 * Queues ended spans and exports them in batches on a background thread. One mutex guards the
 * queue and the two state flags; wake_ calls the thread to work, and idle_ tells shutdown that the
 * queue is drained or given up. The abandon context cuts the work short once time runs out.
 */
#include "tracing/batch_processor.hpp"

namespace shelvora::tracing {

BatchSpanProcessor::BatchSpanProcessor(std::unique_ptr<SpanExporter> exporter, BatchOptions options)
    : exporter_(std::move(exporter)), options_(std::move(options)) {
    // Must exist before the thread starts, because run reads it.
    std::tie(abandonCtx_, abandon_) = core::WithCancel(core::Context::Background());
    thread_ = std::thread([this] { run(); });
}

BatchSpanProcessor::~BatchSpanProcessor() {
    abandon_();
    stopThread();
}

void BatchSpanProcessor::onEnd(SpanData span) {
    std::lock_guard lock(mu_);
    // Spans beyond the queue limit, or ended after stopping began, are dropped so the caller never
    // waits for an export.
    if (stopping_ || queue_.size() >= options_.maxQueue)
        return;
    queue_.push_back(std::move(span));
    if (queue_.size() >= options_.maxBatch)
        wake_.notify_one();
}

void BatchSpanProcessor::shutdown(const core::Context& ctx) {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    wake_.notify_one();
    // The background thread drains the queue; give up on it once ctx ends.
    auto giveUp = ctx.onCancel([this] {
        abandon_();
        // Taking the lock orders this wake-up after the waiter's check of its condition.
        { std::lock_guard lock(mu_); }
        idle_.notify_all();
    });
    {
        std::unique_lock lock(mu_);
        auto deadline = ctx.deadline();
        auto done = [&] { return finished_ || abandonCtx_.cancelled(); };
        if (deadline)
            idle_.wait_until(lock, *deadline, done);
        else
            idle_.wait(lock, done);
    }
    // After a timeout this keeps the thread from starting on further batches, so the join is not
    // held up by the rest of the queue.
    abandon_();
    stopThread();
}

void BatchSpanProcessor::stopThread() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    wake_.notify_one();
    // The destructor comes here again after shutdown, when there is no thread left to join.
    if (thread_.joinable())
        thread_.join();
}

void BatchSpanProcessor::run() {
    std::unique_lock lock(mu_);
    while (true) {
        wake_.wait_for(lock, options_.scheduleDelay,
                       [&] { return stopping_ || queue_.size() >= options_.maxBatch; });
        while (!queue_.empty() && !abandonCtx_.cancelled()) {
            std::vector<SpanData> batch;
            // With maxBatch 3, seven queued spans leave as 3, 3 and 1.
            while (!queue_.empty() && batch.size() < options_.maxBatch) {
                batch.push_back(std::move(queue_.front()));
                queue_.pop_front();
            }
            // Unlocked during the export so that onEnd can go on queueing.
            lock.unlock();
            exportBatch(batch);
            lock.lock();
        }
        if (stopping_) {
            // Spans can remain here only after abandonment; they are discarded.
            queue_.clear();
            finished_ = true;
            idle_.notify_all();
            return;
        }
    }
}

void BatchSpanProcessor::exportBatch(const std::vector<SpanData>& batch) {
    auto st = exporter_->exportSpans(abandonCtx_, batch);
    if (!st && options_.onError)
        options_.onError(st.error());
}

}  // namespace shelvora::tracing
