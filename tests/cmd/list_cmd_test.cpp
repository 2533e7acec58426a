/*
 * Runs the list commands in-process against stubbed HTTP answers and compares the exit code, both
 * output streams and the requests sent. A test registers its answers on the stub first, then calls
 * run, then reads requests(), which keeps growing over the runs of one test. Bad flags have to end
 * with exit code 2 before anything is sent, while failures in the middle of a listing must leave
 * the pages already written in place. The interrupt tests raise a real SIGINT from inside a
 * stubbed answer, and the last test calls the page fetcher directly.
 */
#include <chrono>
#include <csignal>
#include <future>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/context.hpp"
#include "resource_fixture.hpp"

namespace shelvora::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using ListCmdTest = ResourceCmdTest;

// No answer is registered on the stub here, because each case has to be turned down while the
// flags are checked. Standard error must hold exactly one prefixed line and standard output
// nothing.
TEST_F(ListCmdTest, RefusesBadPagingAndFiltersBeforeAnyRequest) {
    struct Case {
        std::vector<std::string> flags;
        std::string want;
    };
    // Two ceilings apply: 100 for plain browsing and 50 once a query or filter is given, so a size
    // of 60 with -q passes the first and fails the second. A paging or malformed --filter is
    // quoted whole in the message ("page=2", "=x"), while a clash with a typed flag quotes the key
    // alone ("kind").
    const std::vector<Case> cases = {
        {{"--page-size", "101"}, "--page-size must be <= 100 (server page-size limit)"},
        {{"--page-size", "0"}, "--page-size must be >= 1"},
        {{"--all", "--page", "1"}, "--page cannot be combined with --all"},
        {{"--page", "0"}, "--page must be >= 1"},
        // Checked in order: the --all conflict first, then the size, then the page.
        {{"--all", "--page", "0", "--page-size", "0"}, "--page cannot be combined with --all"},
        {{"--page", "0", "--page-size", "101"},
         "--page-size must be <= 100 (server page-size limit)"},
        {{"-q", "x", "--page-size", "60"},
         "--page-size must be <= 50 when a query or filter is used (server search limit)"},
        {{"--kind", "Book"}, R"(invalid --kind "Book": want one of book, article)"},
        {{"--year", "99"}, R"(invalid --year "99": must match [0-9]{4})"},
        {{"--reference-id", "5"},
         "--reference-id requires --reference-type (the server ignores it unpaired)"},
        {{"--filter", "page=2"},
         R"(--filter "page=2" collides with a paging control; use --page-size/--page instead)"},
        {{"--filter", "per_page=2"},
         R"(--filter "per_page=2" collides with a paging control; use --page-size/--page instead)"},
        {{"--filter", "kind=book"},
         R"(--filter "kind" collides with a typed flag; use the typed flag instead)"},
        {{"--filter", "=x"}, R"(--filter "=x": want key=value)"},
        {{"--filter", "novalue"}, R"(--filter "novalue": want key=value)"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"widgets", "list"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        auto result = run(args);
        EXPECT_EQ(result.exitCode, 2) << c.want;
        EXPECT_EQ(result.err, "shelvora: " + c.want + "\n");
        EXPECT_EQ(result.out, "");
    }
    // Checked once after the loop, so a request from any of the cases would show up here.
    EXPECT_TRUE(requests().empty());
}

// The value matches the digit pattern for 200000 characters and fails only on the last one, so the
// matcher has to walk the full length before it can refuse. A matcher that recurses once per
// character would run out of stack on such input.
TEST_F(ListCmdTest, LongPatternValuesAreCheckedWithoutExhaustingTheStack) {
    const std::string digits(200000, '1');
    auto result = run({"publications", "list", "--starred-by", digits + "x"});
    // The message quotes the whole value, so failure output is cut to 200 characters.
    EXPECT_EQ(result.exitCode, 2) << result.err.substr(0, 200);
    EXPECT_TRUE(result.err.starts_with("shelvora: invalid --starred-by \"111"));
    EXPECT_TRUE(result.err.ends_with("x\": must match ^\\d+$|^me$\n")) << result.err.substr(0, 200);
    EXPECT_TRUE(requests().empty());
}

TEST_F(ListCmdTest, RoutesBetweenBrowseAndSearch) {
    struct Case {
        std::vector<std::string> flags;
        std::string target;
    };
    // The expected query strings list their parameters in key order, whatever the order of the
    // flags. With no query or filter the listing browses under /all; an empty -q counts as no
    // query and stays there, while any filter moves it to the search route. A plain --all asks for
    // 100 records a page.
    const std::vector<Case> cases = {
        {{}, "/api/v3/widgets/all?page=1&per_page=25"},
        {{"-q", ""}, "/api/v3/widgets/all?page=1&per_page=25"},
        {{"--page", "3", "--page-size", "7"}, "/api/v3/widgets/all?page=3&per_page=7"},
        {{"--all"}, "/api/v3/widgets/all?page=1&per_page=100"},
        {{"-q", "x"}, "/api/v3/widgets?page=1&per_page=25&query=x"},
        // A switch given as false still asks the search route, and says false.
        {{"--starred=false"}, "/api/v3/widgets?page=1&per_page=25&starred=false"},
        {{"--starred"}, "/api/v3/widgets?page=1&per_page=25&starred=true"},
        // Under --all the search route pages by its cap.
        {{"-q", "x", "--all"}, "/api/v3/widgets?page=1&per_page=50&query=x"},
        {{"--year", "in 1999"}, "/api/v3/widgets?page=1&per_page=25&year=in+1999"},
        {{"--reference-type", "t", "--reference-id", "5"},
         "/api/v3/widgets?page=1&per_page=25&reference_id=5&reference_type=t"},
        // The last of repeated keys wins, and a --filter may replace the query.
        {{"--filter", "color=red", "--filter", "color=blue"},
         "/api/v3/widgets?color=blue&page=1&per_page=25"},
        {{"-q", "x", "--filter", "query=y"}, "/api/v3/widgets?page=1&per_page=25&query=y"},
        {{"--filter", "empty="}, "/api/v3/widgets?empty=&page=1&per_page=25"},
    };
    for (const auto& c : cases) {
        // The target is the real expectation: the run gets this answer only by asking for exactly
        // that path and query. The total of 0 also lets the --all cases finish after their first
        // page.
        stub->on("GET", c.target).reply(200, "[]", totalHeader(0));
        std::vector<std::string> args = {"widgets", "list", "-o", "json"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        auto result = run(args);
        EXPECT_EQ(result.exitCode, 0) << c.target << ": " << result.err;
    }
}

TEST_F(ListCmdTest, UsersListSendsTheRoleAndTheToken) {
    // The users listing sends its query as q, where widgets use query, and the role as roles[],
    // percent-encoded to roles%5B%5D.
    stub->on("GET", "/api/v3/users?page=1&per_page=25&q=ann&roles%5B%5D=admin")
        .reply(200, R"([{"id":7,"email":"a@x","roles":["admin","librarian"]}])");
    auto result = run({"users", "list", "-q", "ann", "--role", "admin"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("a@x"));
    EXPECT_THAT(result.out, HasSubstr("admin, librarian"));
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0].headers.get("Authorization"), "Bearer tok");

    // Role names are compared with their case, so "Admin" is refused although "admin" was accepted
    // above.
    auto wrongCase = run({"users", "list", "--role", "Admin"});
    EXPECT_EQ(wrongCase.exitCode, 2);
    EXPECT_EQ(wrongCase.err, "shelvora: invalid --role \"Admin\": want one of admin, librarian\n");
}

TEST_F(ListCmdTest, AllAsJSONIsOneCompactRecordPerLineAndNothingElse) {
    // The answers carry stray spaces, a "<" and a different member order on the second page. The
    // output has to drop the spaces, keep the member order as received and leave "<" unescaped. A
    // total of 3 at 2 per page makes two pages, so no third answer is needed.
    stub->on("GET", "/api/v3/widgets/all?page=1&per_page=2")
        .reply(200, R"([ {"id": "1", "name": "a<b"}, {"id": "2"} ])", totalHeader(3));
    stub->on("GET", "/api/v3/widgets/all?page=2&per_page=2")
        .reply(200, R"([{"name":"z", "id":"3"}])", totalHeader(3));
    auto result = run({"widgets", "list", "--all", "--page-size", "2", "-o", "json"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out,
              "{\"id\":\"1\",\"name\":\"a<b\"}\n{\"id\":\"2\"}\n"
              "{\"name\":\"z\",\"id\":\"3\"}\n");
    EXPECT_EQ(result.err, "");
}

// The browse answer has a total, so 3 records at 2 per page give "page 1 of 2". The search answer
// has none, so its footer can only name the page and, since 2 of 2 records came back, offer a next
// one.
TEST_F(ListCmdTest, FootersOfOnePage) {
    stub->on("GET", "/api/v3/widgets/all?page=1&per_page=2")
        .reply(200, widgetPage(1, 2), totalHeader(3));
    auto browse = run({"widgets", "list", "--page-size", "2"});
    EXPECT_EQ(browse.exitCode, 0) << browse.err;
    EXPECT_TRUE(browse.out.ends_with("page 1 of 2 (3 total)\n")) << browse.out;

    stub->on("GET", "/api/v3/widgets?page=1&per_page=2&query=w").reply(200, widgetPage(1, 2));
    auto search = run({"widgets", "list", "-q", "w", "--page-size", "2"});
    EXPECT_EQ(search.exitCode, 0) << search.err;
    EXPECT_TRUE(search.out.ends_with("page 1 · [next]\n")) << search.out;
}

TEST_F(ListCmdTest, ApiErrorEndsTheListingWithoutFooter) {
    // A total of 6 at 2 per page promises three pages, and the second one fails.
    stub->on("GET", "/api/v3/widgets/all?page=1&per_page=2")
        .reply(200, widgetPage(1, 2), totalHeader(6));
    stub->on("GET", "/api/v3/widgets/all?page=2&per_page=2").reply(404);
    // Asked for alongside page 2, since the total promises it; never written.
    stub->on("GET", "/api/v3/widgets/all?page=3&per_page=2")
        .reply(200, widgetPage(5, 2), totalHeader(6))
        .mayGoUnused();
    auto result = run({"widgets", "list", "--all", "--page-size", "2"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.out, HasSubstr("w2"));
    // The closing line of an --all listing names the resource, as in "interrupted after 4
    // widgets", so the absence of that word shows that no footer was written.
    EXPECT_THAT(result.out, Not(HasSubstr("widgets")));
    EXPECT_THAT(result.err, HasSubstr("404"));
}

// Both formats must treat the broken second page alike: the records of page 1 stay printed, page 3
// is dropped even if it arrived, and the run exits with 1.
TEST_F(ListCmdTest, PageWithoutRecordsFailsAfterWhatWasPrinted) {
    for (std::string format : {"table", "json"}) {
        SCOPED_TRACE(format);
        stub->on("GET", "/api/v3/publications/all?page=1&per_page=2")
            .reply(200, R"({"records":[{"id":1,"title":"One"},{"id":2,"title":"Two"}]})",
                   totalHeader(6));
        // A 200 answer that lost its records must not pass for the end of the listing.
        stub->on("GET", "/api/v3/publications/all?page=2&per_page=2")
            .reply(200, R"({"meta":{}})", totalHeader(6));
        stub->on("GET", "/api/v3/publications/all?page=3&per_page=2")
            .reply(200, R"({"records":[{"id":5,"title":"Five"}]})", totalHeader(6))
            .mayGoUnused();
        auto result = run({"publications", "list", "--all", "--page-size", "2", "-o", format});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_THAT(result.out, HasSubstr("Two"));
        EXPECT_THAT(result.out, Not(HasSubstr("Five")));
        EXPECT_THAT(result.out, Not(HasSubstr("total")));
        EXPECT_EQ(result.err, "shelvora: decode list response: no member \"records\"\n");
    }
}

// A Ctrl-C while the third page is in flight: the real signal path cancels the run.
class InterruptTest : public ResourceCmdTest {
  protected:
    // Scripts a listing of 10 records, five pages of 2. Pages 1 and 2 deliver w1 to w4, page 3
    // raises the signal, and page 4 can only give up, so exactly four records are left to keep.
    void stubThreePages() {
        stub->on("GET", "/api/v3/widgets/all?page=1&per_page=2")
            .reply(200, widgetPage(1, 2), totalHeader(10));
        // The third page may be asked for while the second is still on its way; the Ctrl-C
        // waits for the second's answer, so that what is kept does not depend on the race.
        auto secondAnswered = std::make_shared<std::promise<void>>();
        // A promise can only be moved, so it sits behind a shared_ptr to keep the capturing lambda
        // copyable; the shared future can be copied as it is. The promise may be fulfilled once,
        // so page 2 must not be asked for twice in a run.
        std::shared_future<void> second = secondAnswered->get_future().share();
        stub->on("GET", "/api/v3/widgets/all?page=2&per_page=2")
            .handle([secondAnswered](http::Request& request) -> core::Result<http::Response> {
                auto response = testsupport::MakeResponse(200, widgetPage(3, 2), totalHeader(10));
                response.url = request.url;
                secondAnswered->set_value();
                return response;
            });
        stub->on("GET", "/api/v3/widgets/all?page=3&per_page=2")
            .handle([second](http::Request& request) -> core::Result<http::Response> {
                // ADD_FAILURE records the problem without leaving the handler, so the signal is
                // still raised and the run ends instead of hanging.
                if (second.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
                    ADD_FAILURE() << "the second page was never answered";
                // This needs a run that captures signals. Otherwise the default action of SIGINT
                // would end the whole test process.
                std::raise(SIGINT);
                return givenUp(request);
            });
        // Asked for alongside page 3; the interrupt ends it too, if it was sent at all.
        stub->on("GET", "/api/v3/widgets/all?page=4&per_page=2").handle(givenUp).mayGoUnused();
    }

    // The watcher thread cancels the run; the request gives up as a real one would.
    static core::Result<http::Response> givenUp(http::Request& request) {
        // The ten seconds are only an upper bound. If they pass without a cancellation, the
        // context has no error and the text "not cancelled" surfaces in the result.
        request.context.sleepFor(std::chrono::seconds(10));
        return core::Fail(request.context.err().value_or(core::Error("not cancelled")));
    }

    // Nothing beyond the page asked for ahead was requested.
    void expectNoRequestBeyondPage4() {
        // Page 3 must have been sent, since its answer raises the signal; page 4 may or may not
        // have followed, hence three or four.
        auto sent = requests();
        EXPECT_GE(sent.size(), 3u);
        EXPECT_LE(sent.size(), 4u);
    }
};

// An interrupted listing counts as a success: exit code 0, with the footer telling how many
// records were written.
TEST_F(InterruptTest, KeepsTheFirstPagesAndReportsTheInterruption) {
    stubThreePages();
    auto result = run({"widgets", "list", "--all", "--page-size", "2"}, withSignals());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("w4"));
    EXPECT_TRUE(result.out.ends_with("… interrupted after 4 widgets\n")) << result.out;
    expectNoRequestBeyondPage4();
}

// In JSON the interruption leaves no trace on standard output, so a reader that parses line by
// line sees only whole records.
TEST_F(InterruptTest, NDJSONStaysCleanAfterAnInterrupt) {
    stubThreePages();
    auto result =
        run({"widgets", "list", "--all", "--page-size", "2", "-o", "json"}, withSignals());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out,
              "{\"id\":\"1\",\"name\":\"w1\"}\n{\"id\":\"2\",\"name\":\"w2\"}\n"
              "{\"id\":\"3\",\"name\":\"w3\"}\n{\"id\":\"4\",\"name\":\"w4\"}\n");
}

// The base URL is only there to build a client. With a null fetch function the returned fetcher
// fails before it could contact the address, and its error has to name the endpoint so the wrongly
// set up command can be found.
TEST(ListFetcherTest, WithoutFetchPageNamesTheEndpoint) {
    client::Options options;
    options.BaseURL = "http://127.0.0.1/api/v3";
    auto api = client::Client::New(options);
    ASSERT_TRUE(api);
    auto fetch = cmd::listFetcher(*api, "/things", nullptr);
    auto page = fetch(core::Context::Background(), {});
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().text(), "list: no page fetcher configured for endpoint \"/things\"");
}

}  // namespace
}  // namespace shelvora::testing
