#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "core/context.hpp"
#include "core/result.hpp"
#include "pager/pager.hpp"

namespace shelvora::pager {

// Hands out a pager's pages in order. Read ahead, a thread of its own walks the pager while
// the caller works on the page before, so the network and the caller are busy at the same
// time; at most one fetched page waits for the caller. Without read-ahead, Next simply asks
// the pager.
class PageFeed {
  public:
    PageFeed(const core::Context& ctx, Pager& pager, bool readAhead);
    // Cancels a fetch still in flight and waits for the thread, so leaving early never waits
    // for a page nobody will read.
    ~PageFeed();
    PageFeed(const PageFeed&) = delete;
    PageFeed& operator=(const PageFeed&) = delete;

    // What Pager::Next would answer for the next page; once a page was the last or an error
    // was handed out, the walk is over and the answer is nullopt.
    core::Result<std::optional<Page>> Next();

  private:
    using Outcome = core::Result<std::optional<Page>>;

    void walk();

    Pager& pager_;
    // The walk's own context and its cancel function.
    std::pair<core::Context, std::function<void()>> scope_;
    std::mutex mu_;
    std::condition_variable changed_;
    std::optional<Outcome> ready_;  // fetched, not yet taken
    bool walked_ = false;           // the walker has handed out its last outcome
    bool stopping_ = false;
    std::thread walker_;
};

}  // namespace shelvora::pager
