/*
 * Runs page fetches on a fixed set of threads that share one job queue, and ties each fetch to an
 * owner that can wait for it or cancel it. PageInFlight queues its job through FetchThreads::run
 * and keeps the future and the cancel function; a valid future is what marks a page as held.
 */
#include "pager/page_in_flight.hpp"

#include <utility>

namespace shelvora::pager {

FetchThreads::FetchThreads(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        threads_.emplace_back([this] { work(); });
}

FetchThreads::~FetchThreads() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    queued_.notify_all();
    for (auto& thread : threads_)
        thread.join();
}

std::future<core::Result<RawPage>> FetchThreads::run(std::function<core::Result<RawPage>()> job) {
    std::packaged_task<core::Result<RawPage>()> task(std::move(job));
    auto result = task.get_future();
    {
        std::lock_guard lock(mu_);
        jobs_.push_back(std::move(task));
    }
    queued_.notify_one();
    return result;
}

void FetchThreads::work() {
    for (;;) {
        std::packaged_task<core::Result<RawPage>()> task;
        {
            std::unique_lock lock(mu_);
            queued_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Stopping alone does not end a thread: queued jobs are run first, so their futures
            // still get a result.
            if (jobs_.empty())
                return;
            task = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Runs without the lock, so other threads can take jobs meanwhile. An exception from the
        // job ends up in its future.
        task();
    }
}

PageInFlight::PageInFlight(FetchThreads& threads, const Fetcher& fetch, const core::Context& ctx,
                           Values query, std::int64_t page)
    : page_(page) {
    auto [own, cancel] = core::WithCancel(ctx);
    cancel_ = std::move(cancel);
    // The job owns copies of all it uses, so it does not depend on the constructor's arguments or
    // on this object, which may be moved meanwhile.
    result_ = threads.run([fetch, pageCtx = std::move(own), query = std::move(query)] {
        return fetch(pageCtx, query);
    });
}

PageInFlight& PageInFlight::operator=(PageInFlight&& other) noexcept {
    if (this != &other) {
        drop();
        page_ = other.page_;
        result_ = std::move(other.result_);
        cancel_ = std::move(other.cancel_);
    }
    return *this;
}

core::Result<RawPage> PageInFlight::take() {
    auto page = result_.get();
    // The request is over; cancelling releases its context.
    cancel_();
    return page;
}

void PageInFlight::drop() {
    // After take() or a move the future is no longer valid, and there is nothing to cancel.
    if (!result_.valid())
        return;
    cancel_();
    result_.wait();
    result_ = {};
}

}  // namespace shelvora::pager
