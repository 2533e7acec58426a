#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "pager/page_in_flight.hpp"
#include "pager/pager.hpp"

namespace shelvora::pager {
namespace {

// Page arithmetic saturates instead of wrapping, so absurd page numbers stay "past the end".
std::int64_t product(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r))
        return std::numeric_limits<std::int64_t>::max();
    return r;
}

// State and the fetch step shared by both pagers.
class pagerBase : public Pager {
  public:
    pagerBase(Fetcher f, const Values& q, std::int64_t perPage, std::int64_t firstPage)
        : f_(std::move(f)),
          q_(q),
          perPage_(perPage < 1 ? 1 : perPage),
          page_(firstPage < 1 ? 1 : firstPage) {}

  protected:
    core::Result<RawPage> fetchCurrent(const core::Context& ctx) {
        // An interrupt between pages must not cost another request.
        if (auto err = ctx.err())
            return core::Fail(*err);
        q_["page"] = {std::to_string(page_)};
        return f_(ctx, q_);
    }

    bool fullPage(const RawPage& raw) const {
        return static_cast<std::int64_t>(raw.Records.size()) == perPage_;
    }

    Fetcher f_;
    Values q_;
    std::int64_t perPage_;
    std::int64_t page_;
    bool done_ = false;
};

class dbPager final : public pagerBase {
  public:
    dbPager(Fetcher f, const Values& q, std::int64_t perPage, std::int64_t firstPage,
            bool fetchAhead)
        : pagerBase(std::move(f), q, perPage, firstPage), fetchAhead_(fetchAhead) {}

    bool FetchesAhead() const override { return fetchAhead_; }

    core::Result<std::optional<Page>> Next(const core::Context& ctx) override {
        if (done_)
            return std::nullopt;
        PageInFlight current = ahead_.holds(page_) ? std::move(ahead_) : PageInFlight();
        startAhead(ctx);
        auto raw = current.holds(page_) ? current.take() : fetchCurrent(ctx);
        if (!raw) {
            ahead_ = PageInFlight();
            return core::Fail(raw.error());
        }
        if (!started_) {
            total_ = raw->Total;
            started_ = true;
        }
        timeWait(raw->ServerWait);
        Page page;
        page.Total = total_;
        if (total_)
            page.HasNext = product(page_, perPage_) < *total_ && !raw->Records.empty();
        else
            page.HasNext = fullPage(*raw);
        page.Records = std::move(raw->Records);
        page.Compact = raw->Compact;
        if (!page.HasNext) {
            done_ = true;
            ahead_ = PageInFlight();
        }
        ++page_;
        return page;
    }

  private:
    // The first pages of a walk are fetched one after the other, and how long the server kept
    // them waiting settles whether fetching ahead pays for the rest of the walk. The shortest
    // wait counts, so one slow answer (a fresh connection, a pause on the server) does not
    // decide it; and the waits of pages fetched ahead would not do, as they include the wait
    // for the overlapping request.
    void timeWait(std::chrono::microseconds wait) {
        if (timed_ == kPagesTimed)
            return;
        shortestWait_ = timed_ == 0 ? wait : std::min(shortestWait_, wait);
        ++timed_;
    }
    bool aheadPays() const {
        return timed_ == kPagesTimed && shortestWait_ >= kWaitWorthFetchingAhead;
    }

    // Once the total is known, the page after the current one exists unless the current one
    // comes back empty, so its request goes out alongside the current one's; an empty page
    // is the only case in which it is wasted.
    void startAhead(const core::Context& ctx) {
        const std::int64_t after = page_ + 1;
        if (!fetchAhead_ || !aheadPays() || !total_ || product(page_, perPage_) >= *total_ ||
            ahead_.holds(after) || ctx.cancelled())
            return;
        Values query = q_;
        query["page"] = {std::to_string(after)};
        if (!threads_)
            threads_ = std::make_unique<FetchThreads>(2);
        ahead_ = PageInFlight(*threads_, f_, ctx, std::move(query), after);
    }

    bool fetchAhead_;
    std::optional<std::int64_t> total_;
    bool started_ = false;
    static constexpr int kPagesTimed = 2;
    int timed_ = 0;
    std::chrono::microseconds shortestWait_{0};
    // Declared before the page in flight, so it outlives it.
    std::unique_ptr<FetchThreads> threads_;
    PageInFlight ahead_;
};

class searchPager final : public pagerBase {
  public:
    using pagerBase::pagerBase;

    core::Result<std::optional<Page>> Next(const core::Context& ctx) override {
        if (done_)
            return std::nullopt;
        if (product(page_, perPage_) > kSearchWindow) {
            // Only reachable when the walk starts beyond the window: say so without asking.
            done_ = true;
            Page capped;
            capped.Capped = true;
            return capped;
        }
        auto raw = fetchCurrent(ctx);
        if (!raw)
            return core::Fail(raw.error());
        bool full = fullPage(*raw);
        bool endInWindow = product(page_ + 1, perPage_) <= kSearchWindow;
        Page page;
        page.HasNext = full && endInWindow;
        page.Capped = full && !endInWindow;
        page.Records = std::move(raw->Records);
        page.Compact = raw->Compact;
        if (!page.HasNext)
            done_ = true;
        ++page_;
        return page;
    }
};

}  // namespace

Records::Records(const std::vector<std::string>& texts) {
    auto joined = std::make_shared<std::string>();
    for (const auto& text : texts)
        joined->append(text);
    std::size_t at = 0;
    for (const auto& text : texts) {
        views.push_back(std::string_view(*joined).substr(at, text.size()));
        at += text.size();
    }
    body = std::move(joined);
}

std::unique_ptr<Pager> NewDBPager(Fetcher f, const Values& q, std::int64_t perPage,
                                  std::int64_t firstPage, bool fetchAhead) {
    return std::make_unique<dbPager>(std::move(f), q, perPage, firstPage, fetchAhead);
}

std::unique_ptr<Pager> NewSearchPager(Fetcher f, const Values& q, std::int64_t perPage,
                                      std::int64_t firstPage) {
    return std::make_unique<searchPager>(std::move(f), q, perPage, firstPage);
}

}  // namespace shelvora::pager
