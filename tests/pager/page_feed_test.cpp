/*
 * Runs a PageFeed over a scripted pager and compares what comes out, call by call, with and
 * without read-ahead. CountingPager numbers its pages by counting its own calls, and drain()
 * flattens each result into a string, so records, errors and the end compare as one list. The
 * pager is declared before the feed in each test, so it is still alive when the feed is destroyed.
 */
#include "pager/page_feed.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace shelvora::pager {
namespace {

// Numbered pages of one record; the page numbered `failAt` fails instead.
class CountingPager : public Pager {
  public:
    CountingPager(int pages, int failAt) : pages_(pages), failAt_(failAt) {}

    core::Result<std::optional<Page>> Next(const core::Context&) override {
        // The first call yields page 1, so a failAt of 0 matches no page.
        const int number = ++calls;
        if (number == failAt_)
            return core::Fail("HTTP 503: unavailable");
        if (number > pages_)
            return std::nullopt;
        Page page;
        page.Records = Records({std::to_string(number)});
        page.HasNext = number < pages_;
        return page;
    }

    // Atomic, so that a call made on another thread does not race with the test reading it.
    std::atomic<int> calls = 0;

  private:
    int pages_;
    int failAt_;
};

// What the feed hands out, one token per call: the record, the error, or "end".
std::vector<std::string> drain(PageFeed& feed, int calls) {
    std::vector<std::string> got;
    for (int i = 0; i < calls; ++i) {
        auto next = feed.Next();
        if (!next)
            got.push_back(next.error().text());
        else if (!next->has_value())
            got.emplace_back("end");
        else
            got.emplace_back((*next)->Records[0]);
    }
    return got;
}

TEST(PageFeed, HandsOutPagesInOrderThenTheEnd) {
    struct Case {
        const char* name;
        int pages, failAt;
        bool readAhead;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"read ahead", 3, 0, true, {"1", "2", "3", "end", "end"}},
        {"read ahead, failing", 3, 2, true, {"1", "HTTP 503: unavailable", "end"}},
        {"in step", 2, 0, false, {"1", "2", "end"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CountingPager pager(c.pages, c.failAt);
        PageFeed feed(core::Context::Background(), pager, c.readAhead);
        // The length of the wanted list sets the number of calls, so a second "end" checks that
        // the feed stays at its end.
        EXPECT_EQ(drain(feed, static_cast<int>(c.want.size())), c.want);
    }
}

TEST(PageFeed, InStepAsksThePagerOnlyWhenAsked) {
    CountingPager pager(5, 0);
    {
        PageFeed feed(core::Context::Background(), pager, false);
        EXPECT_EQ(drain(feed, 1), std::vector<std::string>{"1"});
    }
    // Counted after the feed is gone, so a request started during its destruction would show up
    // too.
    EXPECT_EQ(pager.calls, 1);
}

}  // namespace
}  // namespace shelvora::pager
