#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "core/context.hpp"
#include "core/result.hpp"
#include "pager/pager.hpp"

namespace shelvora::pager {

// Threads kept for a whole walk to fetch pages on, so that a page sent ahead does not cost a
// thread's creation and teardown.
class FetchThreads {
  public:
    explicit FetchThreads(std::size_t count);
    // Every job handed out must have finished (PageInFlight waits for its own).
    ~FetchThreads();
    FetchThreads(const FetchThreads&) = delete;
    FetchThreads& operator=(const FetchThreads&) = delete;

    std::future<core::Result<RawPage>> run(std::function<core::Result<RawPage>()> job);

  private:
    void work();

    std::mutex mu_;
    std::condition_variable queued_;
    std::deque<std::packaged_task<core::Result<RawPage>()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// One page being fetched on one of the walk's threads, under a context of its own derived from the
// caller's. Letting go of it unread cancels the request and waits until its thread is done.
class PageInFlight {
  public:
    PageInFlight() = default;
    // Starts fetching `page` with `query`, which must already name it.
    PageInFlight(FetchThreads& threads, const Fetcher& fetch, const core::Context& ctx,
                 Values query, std::int64_t page);
    ~PageInFlight() { drop(); }
    PageInFlight(PageInFlight&& other) noexcept = default;
    PageInFlight& operator=(PageInFlight&& other) noexcept;

    bool holds(std::int64_t page) const { return result_.valid() && page_ == page; }
    // Waits for the page; afterwards nothing is held.
    core::Result<RawPage> take();

  private:
    void drop();

    std::int64_t page_ = 0;
    std::future<core::Result<RawPage>> result_;
    std::function<void()> cancel_;
};

}  // namespace shelvora::pager
