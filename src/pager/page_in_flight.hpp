#pragma once

#include <cstdint>
#include <functional>
#include <future>

#include "core/context.hpp"
#include "core/result.hpp"
#include "pager/pager.hpp"

namespace shelvora::pager {

// One page being fetched on a thread of its own, under a context of its own derived from the
// caller's. Letting go of it unread cancels the request and waits until its thread is done.
class PageInFlight {
  public:
    PageInFlight() = default;
    // Starts fetching `page` with `query`, which must already name it.
    PageInFlight(const Fetcher& fetch, const core::Context& ctx, Values query, std::int64_t page);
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
