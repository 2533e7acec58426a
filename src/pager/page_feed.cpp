/*
 * Passes pages from a walker thread to the caller through one slot, ready_, guarded by mu_. The
 * same condition variable announces that the slot was filled, that it was emptied and that the
 * feed is stopping. With no walker thread, Next calls the pager directly.
 */
#include "pager/page_feed.hpp"

namespace shelvora::pager {

PageFeed::PageFeed(const core::Context& ctx, Pager& pager, bool readAhead)
    : pager_(pager), scope_(core::WithCancel(ctx)) {
    if (readAhead)
        walker_ = std::thread([this] { walk(); });
}

PageFeed::~PageFeed() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    // Cancelled before the join, as the walker may be inside a fetch, where the notification alone
    // does not reach it.
    scope_.second();
    changed_.notify_all();
    if (walker_.joinable())
        walker_.join();
}

void PageFeed::walk() {
    for (;;) {
        Outcome next = pager_.Next(scope_.first);
        // After an error, the end, or the last page there is nothing more to fetch.
        bool over = true;
        if (next) {
            const std::optional<Page>& page = *next;
            over = !page || !page->HasNext;
        }
        std::unique_lock lock(mu_);
        changed_.wait(lock, [this] { return !ready_ || stopping_; });
        if (stopping_)
            return;
        ready_ = std::move(next);
        // Set together with the last outcome; Next looks at ready_ first, so that outcome is still
        // delivered before nullopt.
        walked_ = over;
        changed_.notify_all();
        if (over)
            return;
    }
}

core::Result<std::optional<Page>> PageFeed::Next() {
    if (!walker_.joinable())
        return pager_.Next(scope_.first);
    std::unique_lock lock(mu_);
    changed_.wait(lock, [this] { return ready_ || walked_; });
    if (!ready_)
        return std::nullopt;
    std::optional<Outcome> taken;
    taken.swap(ready_);
    changed_.notify_all();
    return std::move(*taken);
}

}  // namespace shelvora::pager
