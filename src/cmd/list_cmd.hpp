#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"
#include "client/client.hpp"
#include "cmd/factory.hpp"
#include "output/list_writer.hpp"
#include "pager/list_methods.hpp"
#include "pager/pager.hpp"

namespace shelvora::cmd {

// The largest page the server hands out.
inline constexpr std::int64_t kMaxPageSize = 100;

enum class filterKind {
    filterText = 0,     // passed through
    filterBool = 1,     // a switch, sent as "true" or "false"
    filterEnum = 2,     // must equal one of the allowed values exactly
    filterPattern = 3,  // must match the pattern (unanchored unless it anchors itself)
};

// A pattern and its text, for messages. It is compiled when a value is first checked against
// it: the group's commands are built for every run that enters the group, and compiling the
// publication filters' patterns cost more than the rest of a `publications get`.
class filterPatternRe {
  public:
    explicit filterPatternRe(std::string pattern) : text(std::move(pattern)) {}
    const std::string text;
    const std::regex& re() const;

  private:
    mutable std::once_flag compiled_;
    mutable std::regex re_;
};
std::shared_ptr<const filterPatternRe> newFilterPattern(std::string text);

// One typed filter flag of a list command.
struct filterFlag {
    std::string flag;   // without dashes
    std::string param;  // the query parameter it sets
    filterKind kind = filterKind::filterText;
    std::vector<std::string> enumValues;        // filterEnum
    std::shared_ptr<const filterPatternRe> re;  // filterPattern
    std::string help;
    std::string requiresFlag;  // another flag that must be given with this one; empty for none
};

// Fetches one page of `endpoint` with `query` (page included) through the client.
using pageFetchFunc = std::function<core::Result<pager::RawPage>(
    const client::Client&, const core::Context&, std::string_view endpoint,
    const pager::Values& query)>;

// The record kind's list method over the client's GET.
pageFetchFunc listPageFetcher(pager::ListMethod list);

// How a resource is listed.
struct listDescriptor {
    std::string searchPath;
    std::string browsePath;  // empty: the search path is the one list endpoint
    std::string queryParam;  // empty: "query"
    bool noQuery = false;    // no full-text query, no -q
    std::vector<filterFlag> filters;
    std::int64_t searchMaxPageSize = 0;  // 0 or less: no cap beyond the general one
    output::ListProjection projection;
    pageFetchFunc fetchPage;
};

// The value of one typed filter flag: `on` for a switch, `text` for every other kind.
struct filterValue {
    cli::Given<std::string> text;
    cli::Given<bool> on;

    bool given() const { return text.given || on.given; }
};

// The flags of a list-like command (`list`, `publications aggregations`).
struct listOptions {
    cli::Given<std::string> query;  // never given without a -q flag
    cli::Given<std::int64_t> page;
    cli::Given<std::int64_t> pageSize;
    bool all = false;
    std::vector<std::string> filterEntries;  // --filter, in command-line order
    // One per typed filter flag of the descriptor, in its order.
    std::vector<filterValue> filters;

    // The value of the descriptor's filter flag named `flag`; null when it has none.
    const filterValue* filter(const listDescriptor& list, std::string_view flag) const;
};

// The help texts in which list-like commands differ.
struct listFlagHelp {
    std::string query;
    std::string pageSize;
};

// The `list` subcommand of the resource group named `plural`.
std::unique_ptr<cli::Command> newListCmd(const Factory& factory, std::string_view plural,
                                         const std::shared_ptr<const listDescriptor>& list);

// Registers every flag of a list-like command bound to `opts`: -q (unless the descriptor has
// no query), --page, --page-size, --all, --filter, then the typed filter flags.
void addListFlags(cli::Command& cmd, const listDescriptor& list, const listFlagHelp& help,
                  listOptions& opts);

// Registers the descriptor's typed filter flags, bound to `opts.filters`.
void registerListFlags(cli::Command& cmd, const listDescriptor& list, listOptions& opts);

// The paging flags of a list-like command, validated: under --all the default page size is
// the server limit, and an explicit --page is the start page unless --all is set.
struct listPaging {
    bool all = false;
    std::int64_t pageSize = 0;
    bool pageSizeGiven = false;
    std::int64_t startPage = 1;
};
core::Result<listPaging> readPaging(const listOptions& opts);

// Usage errors for paging flags that cannot work together or that the server refuses.
core::Status validatePaging(const listOptions& opts);

// Whether the listing has to go to the search endpoint: a query, any typed filter given (even a
// switch set to false), or a --filter entry.
bool routeSearch(const listDescriptor& list, const listOptions& opts);

core::Result<pager::Values> buildListQuery(const listDescriptor& list, const listOptions& opts,
                                           std::int64_t pageSize);

// The pager's fetcher for one endpoint of the list.
pager::Fetcher listFetcher(client::Client client, std::string endpoint, pageFetchFunc fetchPage);

// Told after each page is written: the records written so far, and the total when the
// listing knows it.
using listProgressFunc =
    std::function<void(std::int64_t records, std::optional<std::int64_t> total)>;

// Streams pages into `writer` (one page, or all with `all`) and closes with the footer. An
// interrupt ends the listing normally, with the footer saying so.
core::Status runList(const core::Context& ctx, pager::Pager& pager, output::ListWriter& writer,
                     bool all, bool browse, std::int64_t startPage, std::int64_t pageSize,
                     const listProgressFunc& progress = {});

}  // namespace shelvora::cmd
