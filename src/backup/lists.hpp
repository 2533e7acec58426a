#pragma once

#include <functional>
#include <string_view>

#include "client/client.hpp"
#include "core/context.hpp"
#include "core/result.hpp"
#include "pager/list_methods.hpp"

namespace shelvora::backup {

// One list endpoint the backup walks: its path below the API base and how its pages decode.
struct listEndpoint {
    std::string_view path;
    pager::ListMethod list;
};

inline constexpr listEndpoint kPublicationsAll{"/publications/all", pager::ListPublications};
inline constexpr listEndpoint kAuthorities{"/authorities", pager::ListAuthorities};
inline constexpr listEndpoint kCollections{"/collections", pager::ListCollections};
inline constexpr listEndpoint kHardCopies{"/hard_copies", pager::ListHardCopies};

// The pager's fetch operation for one endpoint through the API client: the page's raw records
// and total, unchanged.
pager::Fetcher listFetcher(const client::Client& api, listEndpoint endpoint);

// Browses every page of `endpoint` from page 1, 100 records a page, and hands each record to
// `visit` as the API sent it. Pager and API errors come back unchanged; an error of `visit`
// ends the walk with that error.
core::Status walkList(const core::Context& ctx, const client::Client& api, listEndpoint endpoint,
                      const std::function<core::Status(std::string_view record)>& visit);

}  // namespace shelvora::backup
