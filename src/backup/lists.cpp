#include "backup/lists.hpp"

namespace shelvora::backup {

namespace {

constexpr std::int64_t kPerPage = 100;

}  // namespace

pager::Fetcher listFetcher(const client::Client& api, listEndpoint endpoint) {
    return [api, endpoint](const core::Context& ctx, const pager::Values& query) {
        pager::Getter get = [&api](const core::Context& c, std::string_view path,
                                   const pager::Values& q) { return api.Get(c, path, q); };
        return endpoint.list(ctx, get, endpoint.path, query);
    };
}

core::Status walkList(const core::Context& ctx, const client::Client& api, listEndpoint endpoint,
                      const std::function<core::Status(std::string_view record)>& visit) {
    pager::Values query{{"per_page", {std::to_string(kPerPage)}}};
    // The next page is asked for while this one is handled: a walk is one request at a time
    // otherwise, and latency would dominate.
    auto pages = pager::NewDBPager(listFetcher(api, endpoint), query, kPerPage, 1, true);
    while (true) {
        auto page = pages->Next(ctx);
        if (!page)
            return core::Fail(page.error());
        const auto& current = *page;
        if (!current)
            return {};
        for (std::string_view record : current->Records) {
            if (auto visited = visit(record); !visited)
                return visited;
        }
    }
}

}  // namespace shelvora::backup
