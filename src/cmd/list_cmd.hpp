#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <regex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"
#include "client/client.hpp"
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

// A compiled pattern together with the text it was compiled from, for messages.
struct filterPatternRe {
    std::string text;
    std::regex re;
};
std::shared_ptr<const filterPatternRe> compileFilterPattern(std::string text);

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

// The values of the typed filter flags of one list command, by flag name.
struct listFlagLookup {
    std::function<std::string(std::string_view flag)> text;
    std::function<bool(std::string_view flag)> boolean;
};

// The `list` subcommand of the resource group named `plural`.
std::unique_ptr<cli::Command> newListCmd(std::string_view plural,
                                         std::shared_ptr<const listDescriptor> list);

listFlagLookup registerListFlags(cli::Command& cmd, const listDescriptor& list);

// Usage errors for paging flags that cannot work together or that the server refuses.
// The paging flags of a list-like command, validated: under --all the default page size is
// the server limit, and an explicit --page is the start page unless --all is set.
struct listPaging {
    bool all = false;
    std::int64_t pageSize = 0;
    bool pageSizeGiven = false;
    std::int64_t startPage = 1;
};
core::Result<listPaging> readPaging(const cli::Command& cmd);

core::Status validatePaging(const cli::Command& cmd, bool all, std::int64_t page,
                            std::int64_t pageSize);

// Whether the listing has to go to the search endpoint: a query, any typed filter given (even a
// switch set to false), or a --filter entry.
bool routeSearch(const cli::Command& cmd, const listDescriptor& list, std::string_view query,
                 std::span<const std::string> filterEntries);

core::Result<pager::Values> buildListQuery(const cli::Command& cmd, const listDescriptor& list,
                                           std::string_view query,
                                           std::span<const std::string> filterEntries,
                                           const listFlagLookup& flags, std::int64_t pageSize);

// The pager's fetcher for one endpoint of the list.
pager::Fetcher listFetcher(client::Client client, std::string endpoint, pageFetchFunc fetchPage);

// Streams pages into `writer` (one page, or all with `all`) and closes with the footer. An
// interrupt ends the listing normally, with the footer saying so.
core::Status runList(const core::Context& ctx, pager::Pager& pager, output::ListWriter& writer,
                     bool all, bool browse, std::int64_t startPage, std::int64_t pageSize);

}  // namespace shelvora::cmd
