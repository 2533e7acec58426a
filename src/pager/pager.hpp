#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.hpp"
#include "core/result.hpp"

namespace shelvora::pager {

// Query parameters: each key may carry several values. Encoded in key order. The same type as
// the client's query, so one passes for the other.
using Values = std::map<std::string, std::vector<std::string>, std::less<>>;

// The records of a page exactly as received: views into the page's body, which they keep
// alive, so a record is never copied on its way to the writer.
struct Records {
    Records() = default;
    // Records of a body already split up.
    Records(std::shared_ptr<const std::string> pageBody, std::vector<std::string_view> recordViews)
        : body(std::move(pageBody)), views(std::move(recordViews)) {}
    // Copies of `texts`, for records that do not come from one body.
    explicit Records(const std::vector<std::string>& texts);

    std::size_t size() const { return views.size(); }
    bool empty() const { return views.empty(); }
    std::span<const std::string_view> all() const { return views; }
    auto begin() const { return views.begin(); }
    auto end() const { return views.end(); }
    std::string_view operator[](std::size_t i) const { return views[i]; }
    std::string_view back() const { return views.back(); }
    std::vector<std::string> texts() const { return {views.begin(), views.end()}; }

    std::shared_ptr<const std::string> body;
    std::vector<std::string_view> views;
};

// One fetched list page: the records exactly as received and the total the server announced.
struct RawPage {
    pager::Records Records;
    std::optional<std::int64_t> Total;
    // Every record is known to be valid JSON without white space outside strings.
    bool Compact = false;
    // How long the server took to start answering (zero when unknown).
    std::chrono::microseconds ServerWait{0};
};

// One page as a pager yields it.
struct Page {
    pager::Records Records;
    bool Compact = false;  // as for RawPage
    // Browse: the total announced with the first page. Search: always absent.
    std::optional<std::int64_t> Total;
    bool HasNext = false;
    // The search window ended here; more results exist but cannot be fetched.
    bool Capped = false;
};

// Fetches one page for a query that already names the page.
using Fetcher = std::function<core::Result<RawPage>(const core::Context&, const Values&)>;

class Pager {
  public:
    virtual ~Pager() = default;
    // The next page, or nullopt once the walk is over. After an error the pager stays where
    // it was, so calling again asks for the same page.
    virtual core::Result<std::optional<Page>> Next(const core::Context& ctx) = 0;
    // Whether the pager decides by itself when to keep the next page's request in flight, so
    // that reading ahead of it would only add a hand-over between threads.
    virtual bool FetchesAhead() const { return false; }
};

// Handing pages between threads costs about 0.2 ms of CPU per page, and a server on the same
// machine competes with the second request for the same cores; it pays only when the server
// keeps each page waiting longer than the client takes to handle one (a round trip over any
// real network), not when pages arrive as fast as they are read.
inline constexpr std::chrono::microseconds kWaitWorthFetchingAhead{1000};

// Search endpoints stop answering past this many results.
inline constexpr std::int64_t kSearchWindow = 10000;

// Pagers over browse endpoints (which count their records) and search endpoints (which end at
// the search window). The caller puts the page size into the query itself; the pager needs it
// for its arithmetic and sets "page" before each fetch. Page size and first page below 1 are
// caller bugs and are treated as 1, which keeps a walk from looping on empty pages.
//
// With `fetchAhead`, a browse walk whose total is known keeps the next page's request in
// flight while the current page is fetched and decoded (the fetcher is then called from two
// threads at once), from its third page on, if the server kept both of the first two pages
// waiting for at least kWaitWorthFetchingAhead. Only a page that comes back empty against the
// total wastes a request.
std::unique_ptr<Pager> NewDBPager(Fetcher f, const Values& q, std::int64_t perPage,
                                  std::int64_t firstPage, bool fetchAhead = false);
std::unique_ptr<Pager> NewSearchPager(Fetcher f, const Values& q, std::int64_t perPage,
                                      std::int64_t firstPage);

}  // namespace shelvora::pager
