/*
 * Walks the pagers from NewDBPager and NewSearchPager over scripted fetchers and checks which
 * pages they ask for, when they stop and what each page reports. A pager turns its state into a
 * query with a page number, the fetcher answers with a RawPage, and walk() collects the resulting
 * pages until the pager returns nothing. The fetchers log the page numbers they receive, because a
 * wasted or missing request does not show in the pages alone. ScriptedFetcher serves requests that
 * come one at a time, while ConcurrentFetcher locks its state so that fetching ahead can be
 * tested.
 */
#include "pager/pager.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

#include "pager/list_page.hpp"

namespace shelvora::pager {
namespace {

std::vector<std::string> makeRecords(std::int64_t n) {
    std::vector<std::string> out;
    for (std::int64_t i = 0; i < n; ++i)
        out.push_back("{\"id\":" + std::to_string(i) + "}");
    return out;
}

// A fetcher over a scripted series of pages that records which page numbers it was asked for.
struct ScriptedFetcher {
    // Page number -> what that page returns (missing pages come back empty).
    std::map<std::int64_t, RawPage> pages;
    // In order of arrival and with repeats, so a retry shows up as the same number twice.
    std::vector<std::int64_t> asked;
    // Answers one request with this error and is then cleared, so the request after it succeeds.
    std::optional<core::Error> failNext;

    Fetcher fetcher() {
        // The closure holds a pointer to this object, so the object has to outlive each pager
        // built on it.
        return [this](const core::Context&, const Values& q) -> core::Result<RawPage> {
            std::int64_t page = std::stoll(q.at("page").at(0));
            // Logged before the failure check, so failed requests are counted as well.
            asked.push_back(page);
            if (failNext) {
                auto err = *failNext;
                failNext.reset();
                return core::Fail(err);
            }
            auto it = pages.find(page);
            // A page that is not in the script has no records and no total, which is how a walk
            // past the last page looks here.
            return it == pages.end() ? RawPage{} : it->second;
        };
    }
};

// Without a total the pager has only the number of records to judge by.
RawPage rawPage(std::int64_t records, std::optional<std::int64_t> total = std::nullopt) {
    return RawPage{Records(makeRecords(records)), total};
}

// Follows the pager to its end. An error is reported as a test failure and also stops the loop, so
// the caller then gets only the pages before it.
std::vector<Page> walk(Pager& pager, const core::Context& ctx = core::Context::Background()) {
    std::vector<Page> pages;
    for (;;) {
        auto next = pager.Next(ctx);
        EXPECT_TRUE(next) << next.error().text();
        if (!next || !*next)
            return pages;
        pages.push_back(std::move(**next));
    }
}

// The users endpoint over `count` records, served through listPage as the client would.
struct FakeUsersAPI {
    std::int64_t count;
    bool announceTotal = true;
    int requests = 0;

    Getter getter() {
        return [this](const core::Context&, std::string_view,
                      const Values& q) -> core::Result<http::Response> {
            ++requests;
            std::int64_t page = std::stoll(q.at("page").at(0));
            std::int64_t perPage = std::stoll(q.at("per_page").at(0));
            std::string body = "[";
            // Pages count from 1: with 250 records and 100 per page, page 3 covers ids 200 to 249,
            // and a page past the end gives an empty array.
            for (std::int64_t i = (page - 1) * perPage; i < std::min(count, page * perPage); ++i) {
                if (body.size() > 1)
                    body += ',';
                body += "{\"id\":";
                body += std::to_string(i);
                body += '}';
            }
            body += ']';
            http::Response r;
            r.status = 200;
            r.body = body;
            if (announceTotal)
                r.headers.set("X-Total", std::to_string(count));
            return r;
        };
    }
};

TEST(DBPager, BrowseWalkOverListPagesFetchesOnlyWhatExists) {
    // Run once with the X-Total header and once without, since the pager has to find the end by a
    // different rule in each case.
    for (bool announceTotal : {true, false}) {
        FakeUsersAPI api{250, announceTotal};
        Getter get = api.getter();
        Fetcher users = [&](const core::Context& ctx, const Values& q) {
            return listPage(ctx, get, "/users", q, kUsersList);
        };
        // The page size appears twice: per_page tells the fake API how much to send, and the
        // argument tells the pager what a full page is. The two have to agree.
        auto pager = NewDBPager(users, {{"per_page", {"100"}}}, 100, 1);
        auto pages = walk(*pager);

        ASSERT_EQ(pages.size(), 3u);
        // Three requests either way: with the total, 3 x 100 covers 250; without it, the 50
        // records of page 3 fall short of a full page.
        EXPECT_EQ(api.requests, 3) << "announceTotal=" << announceTotal;
        EXPECT_EQ(pages[2].Records.size(), 50u);
        EXPECT_EQ(pages[2].Records.back(), "{\"id\":249}");
        EXPECT_FALSE(pages[2].HasNext);
    }
}

TEST(DBPager, TotalDecidesAndStaysFromTheFirstPage) {
    ScriptedFetcher f;
    // Only the 120 of page 1 may count. After page 2, 100 records are covered and more remain;
    // after page 3, 150 covers the total. Taking over the 999 from page 2 would make the walk go
    // on past page 3.
    f.pages = {{1, rawPage(50, 120)}, {2, rawPage(50, 999)}, {3, rawPage(20, 5)}};
    auto pager = NewDBPager(f.fetcher(), {}, 50, 1);
    auto pages = walk(*pager);

    EXPECT_EQ(f.asked, (std::vector<std::int64_t>{1, 2, 3}));
    ASSERT_EQ(pages.size(), 3u);
    for (const auto& p : pages)
        EXPECT_EQ(p.Total, 120);
    EXPECT_TRUE(pages[0].HasNext);
    EXPECT_TRUE(pages[1].HasNext);
    EXPECT_FALSE(pages[2].HasNext);
}

TEST(DBPager, EmptyPageEndsTheWalkEvenWhenTheTotalPromisesMore) {
    ScriptedFetcher f;
    // A total of 200 promises four pages of 50, but page 2 is empty. Trusting the total alone
    // would lead to requests for pages 3 and 4.
    f.pages = {{1, rawPage(50, 200)}, {2, rawPage(0, 200)}};
    auto pages = walk(*NewDBPager(f.fetcher(), {}, 50, 1));
    EXPECT_EQ(f.asked, (std::vector<std::int64_t>{1, 2}));
    EXPECT_FALSE(pages.back().HasNext);
}

TEST(DBPager, WithoutTotalAFullLastPageCostsOneMoreFetch) {
    ScriptedFetcher f;
    f.pages = {{1, rawPage(25)}, {2, rawPage(25)}};
    auto pages = walk(*NewDBPager(f.fetcher(), {}, 25, 1));
    // Page 2 is full, so nothing shows yet that it is the last. Page 3 is not in the script and
    // comes back empty, which ends the walk.
    EXPECT_EQ(f.asked, (std::vector<std::int64_t>{1, 2, 3}));
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_TRUE(pages[2].Records.empty());
    EXPECT_FALSE(pages[2].Total.has_value());
}

TEST(DBPager, StartsAtTheGivenPageAndLeavesTheCallersQueryAlone) {
    ScriptedFetcher f;
    f.pages = {{4, rawPage(10, 35)}};
    Values seen;
    Fetcher spy = [&](const core::Context& ctx, const Values& q) {
        // Keeps only the latest query, which is enough here because the walk makes a single
        // request.
        seen = q;
        return f.fetcher()(ctx, q);
    };
    const Values query{{"per_page", {"10"}}, {"sort", {"a", "b"}}};
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the snapshot compared after
    const Values before = query;
    auto pages = walk(*NewDBPager(spy, query, 10, 4));

    EXPECT_EQ(query, before);
    EXPECT_EQ(seen.at("page"), std::vector<std::string>{"4"});
    // Both values of a repeated parameter have to reach the fetcher, in their order.
    EXPECT_EQ(seen.at("sort"), (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_FALSE(pages[0].HasNext) << "4 x 10 already covers the total of 35";
}

TEST(Pagers, FetchErrorLeavesThePagerOnTheSamePage) {
    for (bool search : {false, true}) {
        ScriptedFetcher f;
        // Page 1 is full at 10 records, so the pager still has a page to ask for when the error is
        // set; page 2 is short and would end the walk.
        f.pages = {{1, rawPage(10)}, {2, rawPage(3)}};
        auto pager =
            search ? NewSearchPager(f.fetcher(), {}, 10, 1) : NewDBPager(f.fetcher(), {}, 10, 1);
        ASSERT_TRUE(pager->Next(core::Context::Background()));
        const core::Error boom("HTTP 503: service unavailable (maintenance?), retry later");
        f.failNext = boom;
        auto failed = pager->Next(core::Context::Background());
        ASSERT_FALSE(failed);
        // The error has to arrive unchanged, not wrapped or reworded.
        EXPECT_TRUE(failed.error().sameAs(boom));
        auto retried = pager->Next(core::Context::Background());
        ASSERT_TRUE(retried && *retried);
        EXPECT_EQ((*retried)->Records.size(), 3u);
        // Page 2 appears twice: the failed request did not move the pager on, so the retry neither
        // skips nor repeats any records.
        EXPECT_EQ(f.asked, (std::vector<std::int64_t>{1, 2, 2}));
    }
}

TEST(Pagers, CancelledContextBetweenPagesMakesNoFurtherRequest) {
    for (bool search : {false, true}) {
        ScriptedFetcher f;
        f.pages = {{1, rawPage(10)}, {2, rawPage(10)}};
        auto pager =
            search ? NewSearchPager(f.fetcher(), {}, 10, 1) : NewDBPager(f.fetcher(), {}, 10, 1);
        auto [ctx, cancel] = core::WithCancel(core::Context::Background());
        ASSERT_TRUE(pager->Next(ctx));
        cancel();
        auto next = pager->Next(ctx);
        ASSERT_FALSE(next);
        EXPECT_TRUE(core::Is(next.error(), core::ErrCanceled()));
        // The scripted fetcher ignores its context, so the pager itself has to notice the
        // cancellation before it asks for page 2.
        EXPECT_EQ(f.asked, std::vector<std::int64_t>{1});
    }
}

TEST(SearchPager, StopsAtTheWindowAndMarksTheCap) {
    ScriptedFetcher f;
    // Page 201 is in the script with a full set of records, so a walk that ran past the window
    // would be seen asking for it.
    for (std::int64_t p = 198; p <= 201; ++p)
        f.pages[p] = rawPage(50, 1000000);
    auto pages = walk(*NewSearchPager(f.fetcher(), {}, 50, 198));

    // Page 200 ends at position 50 x 200 = 10,000, which is still inside the window; page 201
    // would end at 10,050.
    EXPECT_EQ(f.asked, (std::vector<std::int64_t>{198, 199, 200}));
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_TRUE(pages[1].HasNext);
    EXPECT_FALSE(pages[2].HasNext);
    EXPECT_TRUE(pages[2].Capped);
    // The cap cuts off the pages after this one, not the records in it.
    EXPECT_EQ(pages[2].Records.size(), 50u);
    for (const auto& p : pages)
        EXPECT_FALSE(p.Total.has_value()) << "search pages carry no total";
}

TEST(SearchPager, StartBeyondTheWindowYieldsOnlyAnEmptyCappedMarker) {
    ScriptedFetcher f;
    // Page 300 of 50 would end at position 15,000, so no request may be made at all.
    auto pager = NewSearchPager(f.fetcher(), {}, 50, 300);
    auto pages = walk(*pager);
    EXPECT_TRUE(f.asked.empty());
    // The walk yields one empty page instead of none, so that the caller can still see the Capped
    // mark.
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(pages[0].Capped);
    EXPECT_FALSE(pages[0].HasNext);
    EXPECT_TRUE(pages[0].Records.empty());
}

TEST(SearchPager, WindowUsesTheLastPositionOfThePage) {
    struct Case {
        std::int64_t first;
        std::vector<std::int64_t> asked;
        bool capped;
    };
    // Page size 30: page 333 ends at 9,990 and is the last; 334 would end past 10,000.
    for (const auto& c : {Case{333, {333}, true}, Case{334, {}, true}}) {
        ScriptedFetcher f;
        f.pages = {{333, rawPage(30)}, {334, rawPage(30)}};
        auto pages = walk(*NewSearchPager(f.fetcher(), {}, 30, c.first));
        EXPECT_EQ(f.asked, c.asked) << c.first;
        // One page in both cases, for different reasons: 333 is fetched and marked as capped,
        // while 334 gives the empty marker without a request.
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].Capped, c.capped);
    }
}

TEST(SearchPager, ShortPageEndsTheWalkUncapped) {
    ScriptedFetcher f;
    // The third page is one record short of full, far below the window, so the walk ends because
    // the results do and not because of the cap.
    f.pages = {{1, rawPage(50)}, {2, rawPage(50)}, {3, rawPage(49)}};
    auto pages = walk(*NewSearchPager(f.fetcher(), {}, 50, 1));
    EXPECT_EQ(f.asked, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_FALSE(pages.back().HasNext);
    EXPECT_FALSE(pages.back().Capped);
}

TEST(Pagers, NonPositivePageSizeCannotLoopOnEmptyPages) {
    ScriptedFetcher f;
    // The start page 0 is raised to 1, as the log shows. With a size of 0, an empty page must not
    // pass for a full one, or the walk would never end.
    auto pages = walk(*NewDBPager(f.fetcher(), {}, 0, 0));
    EXPECT_EQ(f.asked, std::vector<std::int64_t>{1});
    EXPECT_EQ(pages.size(), 1u);
}

// Pages of `perPage` records up to `count`, safe to call from two threads at once; page
// `gated` is held back until the page after it has been asked for, or for ten seconds. Each
// page reports `serverWait` as the server's time to answer, unless `waits` says otherwise.
struct ConcurrentFetcher {
    ConcurrentFetcher(std::int64_t total, std::int64_t pageSize)
        : count(total), perPage(pageSize) {}

    std::int64_t count, perPage;
    // Page numbers start at 1, so 0 switches off the gate, and likewise emptyPage and failOncePage
    // below.
    std::int64_t gated = 0;
    std::int64_t emptyPage = 0;
    std::int64_t failOncePage = 0;
    // Exactly the threshold, which has to be enough for the pager to fetch ahead.
    std::chrono::microseconds serverWait = kWaitWorthFetchingAhead;
    std::map<std::int64_t, std::chrono::microseconds> waits;
    // Guards the request log and the counters, which two fetching threads may touch at once.
    std::mutex mu;
    std::condition_variable asked_cv;
    std::vector<std::int64_t> asked;
    // Stays false if the gate timed out, so it tells real overlap apart from a request that came
    // too late.
    bool gateOpenedByNext = false;
    int inFlight = 0;
    int mostInFlight = 0;

    Fetcher fetcher() {
        return [this](const core::Context&, const Values& q) -> core::Result<RawPage> {
            const std::int64_t page = std::stoll(q.at("page").at(0));
            std::unique_lock lock(mu);
            asked.push_back(page);
            mostInFlight = std::max(mostInFlight, ++inFlight);
            asked_cv.notify_all();
            // Lowers the count on each way out of the lambda. It is declared after the lock and
            // therefore destroyed before it, so the decrement still happens under the mutex.
            struct leaving {
                int& count;
                ~leaving() { --count; }
            } done{inFlight};
            if (page == gated) {
                // Waiting releases the mutex, which lets the request for the next page in to log
                // itself and wake this one.
                gateOpenedByNext = asked_cv.wait_for(lock, std::chrono::seconds(10), [&] {
                    return std::find(asked.begin(), asked.end(), page + 1) != asked.end();
                });
            }
            if (page == failOncePage) {
                // Cleared before failing, so the retry of the same page gets its records.
                failOncePage = 0;
                return core::Fail("HTTP 503: unavailable");
            }
            const std::int64_t first = (page - 1) * perPage;
            // With 450 records and 100 per page, page 5 starts at 400 and gets 50; page 6 would
            // come to -50 and is clamped to 0.
            const std::int64_t n =
                page == emptyPage ? 0 : std::clamp<std::int64_t>(count - first, 0, perPage);
            const auto wait = waits.find(page);
            return RawPage{Records(makeRecords(n)), count, false,
                           wait == waits.end() ? serverWait : wait->second};
        };
    }
    // Two threads may log their pages in either order, so tests of overlapping requests compare
    // the sorted list.
    std::vector<std::int64_t> sortedAsked() {
        std::lock_guard lock(mu);
        auto sorted = asked;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }
};

TEST(DBPager, FetchAheadOverlapsTwoRequestsAndWalksTheSamePages) {
    ConcurrentFetcher f(450, 100);
    // Page 3 is the first that can overlap with its successor, because the pager decides from the
    // waits of pages 1 and 2.
    f.gated = 3;
    auto pages = walk(*NewDBPager(f.fetcher(), {}, 100, 1, true));
    EXPECT_TRUE(f.gateOpenedByNext);
    // One request ahead and no more: page 3 waits at the gate while page 4 comes in.
    EXPECT_EQ(f.mostInFlight, 2);
    ASSERT_EQ(pages.size(), 5u);
    EXPECT_EQ(pages[4].Records.size(), 50u);
    EXPECT_FALSE(pages[4].HasNext);
    // No page 6: the total of 450 already rules it out, even when fetching ahead.
    EXPECT_EQ(f.sortedAsked(), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
}

TEST(DBPager, FetchesOneAfterTheOtherUnlessBothFirstPagesKeptItWaiting) {
    using std::chrono::microseconds;
    // The longest wait that still counts as quick, one microsecond under the threshold.
    const microseconds quick = kWaitWorthFetchingAhead - microseconds(1);
    struct Case {
        const char* name;
        std::map<std::int64_t, microseconds> waits;
    };
    // Pages that a case leaves out report the threshold itself and so count as slow. In the last
    // case pages 3 to 5 are slow, but the decision has been made by then.
    const Case cases[] = {
        {"every page arrives at once", {{1, quick}, {2, quick}, {3, quick}}},
        {"only the first page was slow", {{2, quick}}},
        {"only the second page was slow", {{1, quick}}},
        {"slow pages after the first two", {{1, quick}, {2, quick}}},
    };
    for (const auto& c : cases) {
        ConcurrentFetcher f(450, 100);
        f.waits = c.waits;
        auto pages = walk(*NewDBPager(f.fetcher(), {}, 100, 1, true));
        ASSERT_EQ(pages.size(), 5u) << c.name;
        EXPECT_EQ(f.asked, (std::vector<std::int64_t>{1, 2, 3, 4, 5})) << c.name;
        EXPECT_EQ(f.mostInFlight, 1) << c.name;
    }
}

TEST(DBPager, FetchAheadWastesOneRequestOnlyOnAnEmptyPage) {
    ConcurrentFetcher f(250, 50);
    // The total of 250 promises five pages of 50, so the pager has reason to ask for page 4 before
    // it learns that page 3 is empty.
    f.emptyPage = 3;
    auto pages = walk(*NewDBPager(f.fetcher(), {}, 50, 1, true));
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_FALSE(pages[2].HasNext);
    auto asked = f.sortedAsked();
    // Whether page 4 was already requested depends on timing, so both outcomes pass; page 5 must
    // not be requested in either.
    EXPECT_TRUE(asked == (std::vector<std::int64_t>{1, 2, 3}) ||
                asked == (std::vector<std::int64_t>{1, 2, 3, 4}));
}

TEST(DBPager, FetchAheadAfterAnErrorAsksForTheSamePageAgain) {
    ConcurrentFetcher f(500, 100);
    f.failOncePage = 3;
    auto pager = NewDBPager(f.fetcher(), {}, 100, 1, true);
    ASSERT_TRUE(pager->Next(core::Context::Background()));
    ASSERT_TRUE(pager->Next(core::Context::Background()));
    auto failed = pager->Next(core::Context::Background());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "HTTP 503: unavailable");
    auto rest = walk(*pager);
    // Pages 3, 4 and 5 remain. Skipping the failed page would leave only two.
    ASSERT_EQ(rest.size(), 3u);
    // Ids restart at 0 on each page in this fetcher, so this shows that the page has its records
    // but not which page it is.
    EXPECT_EQ(rest[0].Records[0], "{\"id\":0}");
    EXPECT_FALSE(rest[2].HasNext);
}

}  // namespace
}  // namespace shelvora::pager
