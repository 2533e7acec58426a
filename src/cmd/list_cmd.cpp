/*
 * Builds the `list` subcommand and carries a run from parsed flags to the footer. Paging flags are
 * checked first, then the search or browse route is chosen, because the route decides the
 * page-size cap, the pager and whether the footer gets totals. The pager pulls raw pages through a
 * fetcher that owns the client, and the loop writes each page before taking the next. A cancelled
 * context still leads to the footer, while fetch and write errors return at once without one.
 */
#include "cmd/list_cmd.hpp"

#include <fmt/format.h>

#include "cmd/api_client.hpp"
#include "cmd/progress_line.hpp"
#include "cmd/progress_status.hpp"
#include "cmd/results.hpp"
#include "cmd/usage.hpp"
#include "cmd/view_opts.hpp"
#include "core/text.hpp"
#include "output/list_view.hpp"
#include "output/ndjson.hpp"
#include "pager/page_feed.hpp"

namespace shelvora::cmd {

// Adapts a list method, which wants a GET function, to a fetcher that is handed a client. The
// getter is built anew for each call and holds `api` by reference, so `list` must not keep it
// after returning.
pageFetchFunc listPageFetcher(pager::ListMethod list) {
    return [list](const client::Client& api, const core::Context& ctx, std::string_view endpoint,
                  const pager::Values& query) {
        pager::Getter get = [&api](const core::Context& c, std::string_view path,
                                   const pager::Values& q) { return api.Get(c, path, q); };
        return list(ctx, get, endpoint, query);
    };
}

// Binds everything except the context and the query. The client is moved in, so it lives as long
// as the fetcher does. A missing `fetchPage` becomes an error result, because calling an empty
// std::function would throw.
pager::Fetcher listFetcher(client::Client client, std::string endpoint, pageFetchFunc fetchPage) {
    return
        [client = std::move(client), endpoint = std::move(endpoint),
         fetchPage = std::move(fetchPage)](
            const core::Context& ctx, const pager::Values& query) -> core::Result<pager::RawPage> {
            if (!fetchPage) {
                return core::Fail(fmt::format("list: no page fetcher configured for endpoint {}",
                                              core::Quote(endpoint)));
            }
            return fetchPage(client, ctx, endpoint, query);
        };
}

core::Status runList(const core::Context& ctx, pager::Pager& pager, output::ListWriter& writer,
                     bool all, bool browse, std::int64_t startPage, std::int64_t pageSize,
                     const listProgressFunc& progress) {
    // The last argument is true only for a full listing whose pager does not report fetching ahead
    // by itself.
    pager::PageFeed feed(ctx, pager, all && !pager.FetchesAhead());
    std::optional<pager::Page> last;
    std::int64_t written = 0;
    bool interrupted = false;
    while (true) {
        if (ctx.cancelled()) {
            interrupted = true;
            break;
        }
        auto next = feed.Next();
        if (!next) {
            // A fetch cut off by an interrupt may surface as some other error, so the context is
            // asked as well as the error.
            if (ctx.cancelled() || core::Is(next.error(), core::ErrCanceled())) {
                interrupted = true;
                break;
            }
            return core::Fail(next.error());
        }
        auto& fetched = *next;
        // A successful result without a page means there is nothing more to list; it ends the loop
        // without marking an interrupt.
        if (!fetched)
            break;
        pager::Page& page = *fetched;
        if (auto st = writer.WritePage({page.Records.all(), page.Compact}); !st)
            return st;
        // Counted before the records are dropped below. The sum covers this run only, so a listing
        // that starts at page 3 still counts from zero.
        written += static_cast<std::int64_t>(page.Records.all().size());
        if (progress)
            progress(written, page.Total);
        // Only the counters of the last page are needed for the footer.
        page.Records = {};
        last = std::move(page);
        // After the last page the listing is complete, whatever arrives now.
        if (!all || !last->HasNext)
            break;
    }

    output::ListFooter footer;
    footer.All = all;
    footer.Browse = browse;
    footer.Page = startPage;
    footer.Interrupted = interrupted;
    // `last` is empty when the interrupt came before the first page or no page arrived; the footer
    // then keeps its defaults for these fields.
    if (last) {
        footer.HasNext = last->HasNext;
        footer.Capped = last->Capped;
        if (browse) {
            footer.Total = last->Total;
            // Rounds up: 101 records at 25 per page give (101 + 24) / 25 = 5 pages, while 100
            // records give 124 / 25 = 4.
            if (last->Total && pageSize > 0)
                footer.Pages = (*last->Total + pageSize - 1) / pageSize;
        }
    }
    return writer.Finish(footer);
}

// Validation runs first, so the rest can rely on the ranges. Plain --all replaces the flag's
// default of 25 with 100, whereas --all --page-size 40 keeps 40. Without --page the start page
// stays 1.
core::Result<listPaging> readPaging(const listOptions& opts) {
    if (auto valid = validatePaging(opts); !valid)
        return core::Fail(valid.error());
    listPaging paging;
    paging.all = opts.all;
    paging.pageSize = opts.pageSize.value;
    paging.pageSizeGiven = opts.pageSize.given;
    if (paging.all && !paging.pageSizeGiven)
        paging.pageSize = kMaxPageSize;
    if (opts.page.given && !paging.all)
        paging.startPage = opts.page.value;
    return paging;
}

namespace {

struct listRoute {
    bool search = false;
    std::string endpoint;
};

// Without a browse path the search endpoint serves every request, yet the route counts as browse:
// `search` stays false, so neither the search page cap nor the search pager applies.
listRoute chooseRoute(const listDescriptor& list, const listOptions& opts) {
    if (list.browsePath.empty())
        return {false, list.searchPath};
    if (routeSearch(list, opts))
        return {true, list.searchPath};
    return {false, list.browsePath};
}

// A status line while every page is listed into a file or a pipe and a person watches
// standard error; none when the records themselves show on the terminal, nor when
// --verbose/--debug write their own lines there.
std::unique_ptr<progressLine> allPagesProgress(cli::Command& cmd, const Factory& factory,
                                               bool all) {
    const auto& io = factory.io;
    if (!all || !io.stderrIsTerminal || io.stdoutIsTerminal || factory.globals->verbose ||
        factory.globals->debug)
        return nullptr;
    return std::make_unique<progressLine>(cmd.err());
}

// A null line gives an empty function, which runList tests before calling. The callback keeps the
// raw pointer, so the line must outlive the listing.
listProgressFunc listProgress(progressLine* line, std::string plural) {
    if (line == nullptr)
        return {};
    if (plural.empty())
        plural = "records";
    return [line, plural](std::int64_t records, std::optional<std::int64_t> total) {
        line->update([=](auto elapsed) { return listStatus(records, total, plural, elapsed); });
    };
}

// Bad paging flags are reported before a client is made; filter values are checked later, but
// still before the first page is fetched.
core::Status runListCmd(cli::Command& cmd, const Factory& factory, const listDescriptor& list,
                        const listOptions& opts) {
    auto paging = readPaging(opts);
    if (!paging)
        return core::Fail(paging.error());
    std::int64_t pageSize = paging->pageSize;

    auto api = clientFor(cmd, factory);
    if (!api)
        return core::Fail(api.error());

    listRoute route = chooseRoute(list, opts);
    // With a cap of 50, plain --all wants 100 and is lowered to 50 quietly, while a typed
    // --page-size 80 is refused. This has to happen before the query and the pager are built,
    // since both receive the size.
    if (route.search && list.searchMaxPageSize > 0 && pageSize > list.searchMaxPageSize) {
        if (paging->pageSizeGiven) {
            return core::Fail(usageErrf(
                "--page-size must be <= {} when a query or filter is used (server search limit)",
                list.searchMaxPageSize));
        }
        pageSize = list.searchMaxPageSize;
    }

    auto values = buildListQuery(list, opts, pageSize);
    if (!values)
        return core::Fail(values.error());
    std::int64_t startPage = paging->startPage;
    bool all = paging->all;

    // The client is moved out of `api` here, so `api` must not be used further down.
    auto fetcher = listFetcher(std::move(*api), route.endpoint, list.fetchPage);
    auto pager = route.search
                     ? pager::NewSearchPager(fetcher, *values, pageSize, startPage)
                     : pager::NewDBPager(fetcher, *values, pageSize, startPage, paging->all);

    auto format = resolveFormat(cmd);
    if (!format)
        return core::Fail(format.error());
    std::unique_ptr<output::ListWriter> writer;
    if (*format == output::Format::Json)
        writer = std::make_unique<output::NDJSON>(cmd.out(), jsonReaderFor(cmd, factory));
    else
        writer = output::NewListView(cmd.out(), viewOptsForCmd(cmd, factory), list.projection);
    auto line = allPagesProgress(cmd, factory, all);
    auto listed = runList(cmd.context(), *pager, *writer, all, !route.search, startPage, pageSize,
                          listProgress(line.get(), list.projection.Plural));
    // Before the error message or the prompt: the terminal keeps no half-drawn status.
    if (line)
        line->erase();
    return listed;
}

}  // namespace

std::unique_ptr<cli::Command> newListCmd(const Factory& factory, std::string_view plural,
                                         const std::shared_ptr<const listDescriptor>& list) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "list";
    cmd->shortHelp = list->noQuery
                         ? fmt::format("List {} with pagination", plural)
                         : fmt::format("List {} with search, filters and pagination", plural);
    cmd->example = fmt::format(
        "  shelvora {0} list\n  shelvora {0} list --all -o json > {0}.ndjson\n"
        "  shelvora {0} list --all --jq .id",
        plural);
    if (!list->noQuery)
        cmd->example +=
            fmt::format("\n  shelvora {} list -q \"linked data\" --page-size 10", plural);
    cmd->args = cli::NoArgs();
    listFlagHelp help{
        .query = "full-text search; empty/omitted lists all (browse)",
        .pageSize = list->searchMaxPageSize >= 1
                        ? fmt::format("records per page (max {}; defaults to 100 under --all; the "
                                      "search route caps this at {})",
                                      kMaxPageSize, list->searchMaxPageSize)
                        : fmt::format("records per page (max {}; defaults to 100 under --all)",
                                      kMaxPageSize),
    };
    // Shared because parsing writes into it through the registered flags and the run closure reads
    // it later; the closure keeps it alive. `factory` is captured by reference instead and must
    // outlive the command.
    auto opts = std::make_shared<listOptions>();
    addListFlags(*cmd, *list, help, *opts);
    cmd->run = [&factory, list, opts](cli::Command& self, const cli::Args&) {
        return runListCmd(self, factory, *list, *opts);
    };
    return cmd;
}

}  // namespace shelvora::cmd
