/*
 * Walks the client's paged lists against a simulated service and checks both what was yielded and
 * what was requested. A fetcher wraps listPage around the client's getter, a pager drives the
 * fetcher, and walk collects pages and distinct ids until the pager ends. pagesAsked then reads
 * the page numbers back out of the recorded requests. The tests cover single pages of several
 * lists, a full walk, one that fetches ahead on other threads, and searches that end at a window
 * of 10,000 records. The search tests share one server, seeded before the first of them runs.
 */
#include <algorithm>
#include <mutex>
#include <set>
#include <thread>

#include "client_live/live.hpp"
#include "http/url.hpp"
#include "pager/pager.hpp"
#include "pager/publications_index.hpp"

namespace shelvora::client::live {
namespace {

struct Walk {
    std::vector<pager::Page> pages;
    // Ids as dumped JSON. Repeats collapse, so a size equal to the number of records walked shows
    // that none came twice.
    std::set<std::string> ids;
};

// Drives a pager to its end, remembering every page and every record id.
Walk walk(pager::Pager& p, const core::Context& ctx) {
    Walk w;
    while (true) {
        auto next = p.Next(ctx);
        EXPECT_TRUE(next) << next.error().text();
        // An error and an empty optional both end the walk; only the error fails the expectation
        // above. Callers then get the pages gathered so far.
        if (!next || !next->has_value())
            return w;
        for (const auto& raw : (*next)->Records)
            w.ids.insert(Json::parse(raw)["id"].dump());
        // The page is moved from here, so its ids have to be collected first.
        w.pages.push_back(std::move(**next));
    }
}

// The `page` parameter of every request that reached the transport.
std::vector<std::string> pagesAsked(const std::vector<Sent>& sent, const std::string& path) {
    std::vector<std::string> pages;
    for (const auto& s : sent) {
        auto url = http::ParseURL(s.url);
        EXPECT_TRUE(url);
        // The path must match exactly: asking for "/publications" leaves out requests to
        // "/publications/all".
        if (!url || url->path != "/api/v3" + path)
            continue;
        std::string page;
        // Cuts the raw query at each '&'. "per_page=100&page=2" gives "per_page=100", which does
        // not start with "page=", and then "page=2", which leaves "2". Without a further '&' the
        // piece is the whole remainder and `rest` becomes empty, which ends the loop.
        for (std::string_view rest = url->rawQuery; !rest.empty();) {
            auto amp = rest.find('&');
            std::string_view pair = rest.substr(0, amp);
            if (pair.starts_with("page="))
                page = pair.substr(5);
            rest = amp == std::string_view::npos ? "" : rest.substr(amp + 1);
        }
        // A request without the parameter still adds an empty string, so the result has one entry
        // per matching request.
        pages.push_back(page);
    }
    return pages;
}

TEST_F(LiveTest, EveryListDecodesTheServicesPages) {
    struct Case {
        std::string path;
        const pager::ListDecoder& decoder;
        const char* counted;  // the kind whose count X-Total announces; null: no total
    };
    const Case cases[] = {
        {"/publications", pager::kPublicationsList, "publications"},
        {"/publications/all", pager::kPublicationsList, "publications"},
        {"/publication-aggregations/year", pager::kPublicationAggregationsList, nullptr},
        {"/authorities", pager::kAuthoritiesList, "authorities"},
        {"/collections", pager::kCollectionsList, "collections"},
        {"/hard_copies", pager::kHardCopiesList, "hard_copies"},
        {"/hard_copies/locations", pager::kHardCopyLocationsList, "locations"},
        {"/tasks", pager::kTasksList, "tasks"},
        {"/users", pager::kUsersList, "users"},
    };
    auto c = admin();
    Json counts = simState()["counts"];
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.path);
        auto page = pager::listPage(ctx(), getter(c), tc.path, pager::Values{{"per_page", {"3"}}},
                                    tc.decoder);
        ASSERT_TRUE(page) << page.error().text();
        ASSERT_FALSE(page->Records.empty());
        for (const auto& raw : page->Records)
            EXPECT_TRUE(Json::parse(raw, nullptr, false).is_object()) << raw;
        // A list without a total is checked only for decoding and for not being empty.
        if (tc.counted == nullptr)
            continue;
        // A full page of three needs a seed with at least three records of each counted kind.
        EXPECT_EQ(page->Records.size(), 3u);
        // An absent Total never equals a number, so a lost total fails here too.
        EXPECT_EQ(page->Total, counts[tc.counted].get<std::int64_t>());
    }

    auto index = pager::PublicationsIndex(ctx(), getter(c), pager::Values{{"per_page", {"4"}}});
    ASSERT_TRUE(index) << index.error().text();
    ASSERT_TRUE(index->records.has_value());
    EXPECT_EQ(index->records->size(), 4u);
    for (const auto& record : *index->records)
        EXPECT_TRUE(record.id && record.title);
}

class BrowseTest : public LiveTest {
  protected:
    tenantsim::ServerOptions options() const override {
        auto o = LiveTest::options();
        // At 100 per page this makes pages of 100, 100 and 50; at 50 per page it makes five full
        // ones.
        o.seed.publications = 250;
        return o;
    }
};

TEST_F(BrowseTest, WalkOverEveryRecordMakesOneRequestPerPage) {
    auto c = admin();
    auto get = getter(c);
    pager::Fetcher fetch = [&get](const core::Context& x, const pager::Values& q) {
        return pager::listPage(x, get, "/publications/all", q, pager::kPublicationsList);
    };
    const pager::Values query{{"per_page", {"100"}}};
    // The page size goes both into the query and to the pager, and the two have to agree.
    auto p = pager::NewDBPager(fetch, query, 100, 1);
    Walk w = walk(*p, ctx());

    ASSERT_EQ(w.pages.size(), 3u);
    std::vector<std::size_t> sizes;
    for (const auto& page : w.pages) {
        sizes.push_back(page.Records.size());
        EXPECT_EQ(page.Total, 250);
        EXPECT_FALSE(page.Capped);
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{100, 100, 50}));
    EXPECT_TRUE(w.pages[0].HasNext);
    EXPECT_TRUE(w.pages[1].HasNext);
    EXPECT_FALSE(w.pages[2].HasNext);
    // The page sizes add up to 250, so 250 distinct ids mean that no record was repeated across
    // pages.
    EXPECT_EQ(w.ids.size(), 250u);

    EXPECT_EQ(pagesAsked(sent(), "/publications/all"), (std::vector<std::string>{"1", "2", "3"}));
    // The service saw the same three requests, and nothing else.
    Json state = simState();
    EXPECT_EQ(state["requests_total"], 3);
    for (const auto& r : state["requests"]) {
        EXPECT_EQ(r["path"], "/api/v3/publications/all");
        EXPECT_EQ(r["query"]["per_page"], "100");
        EXPECT_EQ(r["status"], 200);
    }
}

// On loopback pages arrive at once and a walk never fetches ahead; a server that keeps every
// page waiting, as over a network, is stood in for by the wait the fetcher reports.
TEST_F(BrowseTest, FetchingAheadThroughTheClientWalksEveryPageOnce) {
    auto c = admin();
    auto get = getter(c);
    std::mutex mu;
    std::set<std::thread::id> threads;
    pager::Fetcher fetch = [&](const core::Context& x, const pager::Values& q) {
        {
            // The fetcher can run on several threads at once, so the set needs the lock. The
            // request below stays outside it, or fetches could not overlap.
            std::lock_guard lock(mu);
            threads.insert(std::this_thread::get_id());
        }
        auto page = pager::listPage(x, get, "/publications/all", q, pager::kPublicationsList);
        // Only the reported wait is raised, to the threshold at least; the fetch itself is not
        // delayed.
        if (page)
            page->ServerWait = std::max(page->ServerWait, pager::kWaitWorthFetchingAhead);
        return page;
    };
    const pager::Values query{{"per_page", {"50"}}};
    auto p = pager::NewDBPager(fetch, query, 50, 1, true);
    Walk w = walk(*p, ctx());

    ASSERT_EQ(w.pages.size(), 5u);
    // Five pages of 50 hold exactly 250 records, so the last page is full and must still report
    // that nothing follows.
    EXPECT_FALSE(w.pages[4].HasNext);
    EXPECT_EQ(w.ids.size(), 250u);
    auto asked = pagesAsked(sent(), "/publications/all");
    // Parallel fetches may reach the transport in any order. Sorting removes that order but keeps
    // repeats, so a page asked for twice would still show.
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    EXPECT_GT(threads.size(), 1u) << "no page was fetched ahead";
}

// Enough publications that a search reaches the end of its window.
class SearchWindowTest : public LiveTest {
  protected:
    static void SetUpTestSuite() {
        tenantsim::ServerOptions o;
        // Forty publications more than the 10,000 a search can reach, so that the window ends the
        // walk and not the data.
        o.seed = tenantsim::ParseSeedSpec(
                     "publications=10040,authorities=40,collections=1,hard-copies=0,users=1,"
                     "tasks=0,assets=0,covers=0")
                     .value();
        o.token = kToken;
        o.adminPassword = kAdminPassword;
        auto started = tenantsim::Server::Start(std::move(o));
        ASSERT_TRUE(started) << started.error().text();
        shared_ = std::move(*started);
    }
    static void TearDownTestSuite() { shared_.reset(); }
    // One seeded service for the whole suite: seeding ten thousand records takes a moment,
    // and searches leave nothing behind.
    void SetUp() override {}

    Client searchClient() {
        Options o;
        // Points the client at the suite's server, since SetUp starts none for the single test.
        o.BaseURL = shared_->baseUrl();
        return api(Bearer(kToken), std::move(o));
    }

    // Starting at a later page lets a case reach the end of the window in a few requests instead
    // of walking 200 pages.
    Walk search(const Client& c, std::int64_t perPage, std::int64_t firstPage) {
        auto get = getter(c);
        pager::Fetcher fetch = [get](const core::Context& x, const pager::Values& q) {
            return pager::listPage(x, get, "/publications", q, pager::kPublicationsList);
        };
        const pager::Values query{{"per_page", {std::to_string(perPage)}}};
        auto p = pager::NewSearchPager(fetch, query, perPage, firstPage);
        return walk(*p, ctx());
    }

    static inline std::unique_ptr<tenantsim::Server> shared_;
};

TEST_F(SearchWindowTest, WalkFromTheStartEndsCappedAtTheWindow) {
    auto c = searchClient();
    Walk w = search(c, 50, 1);
    ASSERT_EQ(w.pages.size(), 200u);
    EXPECT_EQ(w.ids.size(), 10000u);
    // Stops before the last page, which has expectations of its own. The first wrong page ends the
    // test instead of failing up to 199 times.
    for (std::size_t i = 0; i + 1 < w.pages.size(); ++i) {
        ASSERT_TRUE(w.pages[i].HasNext) << "page " << i + 1;
        ASSERT_FALSE(w.pages[i].Capped) << "page " << i + 1;
    }
    EXPECT_FALSE(w.pages.back().HasNext);
    // Capped is what tells a walk cut off by the window from one that ran out of records.
    EXPECT_TRUE(w.pages.back().Capped);
    EXPECT_EQ(w.pages.back().Records.size(), 50u);
    EXPECT_FALSE(w.pages.back().Total.has_value());
    auto asked = pagesAsked(sent(), "/publications");
    ASSERT_EQ(asked.size(), 200u);
    EXPECT_EQ(asked.back(), "200");
}

// A page is asked for only if all of it fits into the 10,000 positions. Page 334 of 30 would end
// at 10,020 and page 201 of 50 at 10,050, so neither is requested.
TEST_F(SearchWindowTest, WindowEndDependsOnThePageSize) {
    struct Case {
        std::int64_t perPage, firstPage;
        std::vector<std::string> asked;  // pages requested, in order
        std::size_t lastRecords;         // records on the last page yielded
    };
    const Case cases[] = {
        // 333 × 30 = 9,990 is the last position a full page of 30 can reach.
        {30, 331, {"331", "332", "333"}, 30},
        {50, 199, {"199", "200"}, 50},
        // The first page already lies past the window: a capped marker, nothing asked.
        {50, 201, {}, 0},
        {30, 334, {}, 0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(testing::Message() << "per_page " << tc.perPage << " from " << tc.firstPage);
        // The record of sent requests grows across the cases, so each case looks only at what was
        // added after this point.
        auto before = sent().size();
        auto c = searchClient();
        Walk w = search(c, tc.perPage, tc.firstPage);
        auto all = sent();
        std::vector<Sent> mine(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        EXPECT_EQ(pagesAsked(mine, "/publications"), tc.asked);
        // Even a walk that asks for nothing must yield one page, the capped marker; back() below
        // relies on it.
        ASSERT_FALSE(w.pages.empty());
        EXPECT_TRUE(w.pages.back().Capped);
        EXPECT_FALSE(w.pages.back().HasNext);
        EXPECT_EQ(w.pages.back().Records.size(), tc.lastRecords);
    }
}

}  // namespace
}  // namespace shelvora::client::live
