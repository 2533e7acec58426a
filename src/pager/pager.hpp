#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/context.hpp"
#include "core/result.hpp"

namespace shelvora::pager {

// Query parameters: each key may carry several values. Encoded in key order. The same type as
// the client's query, so one passes for the other.
using Values = std::map<std::string, std::vector<std::string>, std::less<>>;

// One fetched list page: the records exactly as received and the total the server announced.
struct RawPage {
    std::vector<std::string> Records;
    std::optional<std::int64_t> Total;
    // Every record is known to be valid JSON without white space outside strings.
    bool Compact = false;
};

// One page as a pager yields it.
struct Page {
    std::vector<std::string> Records;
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
};

// Search endpoints stop answering past this many results.
inline constexpr std::int64_t kSearchWindow = 10000;

// A copy of `q` that shares nothing with it, so the pager's page numbers stay its own.
Values cloneValues(const Values& q);

// Pagers over browse endpoints (which count their records) and search endpoints (which end at
// the search window). The caller puts the page size into the query itself; the pager needs it
// for its arithmetic and sets "page" before each fetch. Page size and first page below 1 are
// caller bugs and are treated as 1, which keeps a walk from looping on empty pages.
std::unique_ptr<Pager> NewDBPager(Fetcher f, const Values& q, std::int64_t perPage,
                                  std::int64_t firstPage);
std::unique_ptr<Pager> NewSearchPager(Fetcher f, const Values& q, std::int64_t perPage,
                                      std::int64_t firstPage);

}  // namespace shelvora::pager
