#include "pager/page_in_flight.hpp"

#include <utility>

namespace shelvora::pager {

PageInFlight::PageInFlight(const Fetcher& fetch, const core::Context& ctx, Values query,
                           std::int64_t page)
    : page_(page) {
    auto [own, cancel] = core::WithCancel(ctx);
    cancel_ = std::move(cancel);
    result_ = std::async(
        std::launch::async,
        [fetch, own = std::move(own), query = std::move(query)] { return fetch(own, query); });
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
    if (!result_.valid())
        return;
    cancel_();
    result_.wait();
    result_ = {};
}

}  // namespace shelvora::pager
