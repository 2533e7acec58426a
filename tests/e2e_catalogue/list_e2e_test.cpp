/*
 * Checks how "publications list" turns its flags into requests and how it prints pages, whole
 * walks and interrupted walks. Most tests are tables: the arguments of a case are appended to a
 * fixed command, the program is run, and the result is compared either with its output or with the
 * request log of the simulated service in sim_. Request counts are read as totals from the
 * service, so a test that looks at a single run takes the total before it and works with the
 * difference. The interrupt test drives a live child process instead, because it has to act while
 * the listing is still running.
 */
#include <signal.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "e2e_catalogue/catalogue_fixture.hpp"

namespace shelvora::testing {
namespace {

using Json = nlohmann::json;

// The result does not tell whether the text ended in a newline, so a test that cares about the
// last newline has to look at the text itself.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Blocks of the list view start at the beginning of a line with "#" and the id.
std::size_t RecordBlocks(const std::string& listView) {
    auto lines = Lines(listView);
    // The count comes back as a signed number and is converted so that it compares with unsigned
    // expectations without a sign mismatch.
    return static_cast<std::size_t>(
        std::ranges::count_if(lines, [](const std::string& l) { return l.starts_with("#"); }));
}

// The first list is taken by value and extended, so the caller's arguments stay unchanged and the
// flags of a case follow the fixed command.
std::vector<std::string> With(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

TEST_F(CatalogueE2E, ListBrowsesUnlessAQueryOrFilterIsGiven) {
    struct Case {
        std::vector<std::string> args;
        std::string path;
        Json query;
    };
    // The pairs of a case form a JSON object, so the order of the parameters does not matter, but
    // a missing or additional one fails the case. Values are strings as they stand in the URL:
    // "1", not 1.
    const std::vector<Case> cases = {
        {{}, "/api/v3/publications/all", {{"page", "1"}, {"per_page", "25"}}},
        {{"--all"}, "/api/v3/publications/all", {{"page", "1"}, {"per_page", "100"}}},
        {{"-q", "graph theory"},
         "/api/v3/publications",
         {{"page", "1"}, {"per_page", "25"}, {"query", "graph theory"}}},
        // A boolean filter set to false still counts as a filter.
        {{"--fulltext=false"},
         "/api/v3/publications",
         {{"f", "false"}, {"page", "1"}, {"per_page", "25"}}},
        // A pair without a typed flag of its own, here the query parameter itself.
        {{"--filter", "query=graph", "--page", "2"},
         "/api/v3/publications",
         {{"page", "2"}, {"per_page", "25"}, {"query", "graph"}}},
        {{"--type", "Book", "--page-size", "50"},
         "/api/v3/publications",
         {{"page", "1"}, {"per_page", "50"}, {"publishable_type", "Book"}}},
        // The 100 that --all uses by default is lowered to the search route's 50.
        {{"-q", "a", "--all"},
         "/api/v3/publications",
         {{"page", "1"}, {"per_page", "50"}, {"query", "a"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // The total keeps growing over the cases of this loop, so each run is measured from the
        // value just before it.
        int before = sim_->state()["requests_total"].get<int>();
        auto r = shelvora(With({"publications", "list", "-o", "json"}, c.args));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        Json state = sim_->state();
        int made = state["requests_total"].get<int>() - before;
        // Also protects the index below: with no request made it would point one past the end of
        // the log.
        ASSERT_GE(made, 1);
        // With --all a run may send several requests, and the first of them is the one to check.
        // If the log holds 10 entries and this run made 3, the index is 10 - 3 = 7, the eighth
        // entry.
        const Json& first =
            state["requests"][state["requests"].size() - static_cast<std::size_t>(made)];
        EXPECT_EQ(first["method"], "GET");
        EXPECT_EQ(first["path"], c.path);
        EXPECT_EQ(first["query"], c.query);
    }
}

TEST_F(CatalogueE2E, RefusedListFlagsAreUsageErrorsBeforeAnyRequest) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The upper limit depends on the route: 60 is within the 100 allowed for browsing, but with -q
    // it exceeds the 50 allowed for a search. Likewise 101 and 0 lie just outside the browsing
    // range of 1 to 100.
    const std::vector<Case> cases = {
        {{"--page-size", "101"}, "--page-size must be <= 100 (server page-size limit)"},
        {{"--page-size", "0"}, "--page-size must be >= 1"},
        {{"--all", "--page", "1"}, "--page cannot be combined with --all"},
        {{"-q", "x", "--page-size", "60"},
         "--page-size must be <= 50 when a query or filter is used (server search limit)"},
        {{"--type", "book"},
         "invalid --type \"book\": want one of Article, Book, Miscellaneous, Patent, Periodical, "
         "Proceedings, Report, Standard, Thesis, Unknown"},
        {{"--starred-by", "bob"}, "invalid --starred-by \"bob\": must match ^\\d+$|^me$"},
        {{"--filter", "page=2"},
         "--filter \"page=2\" collides with a paging control; use --page-size/--page instead"},
        {{"--filter", "year=1999"},
         "--filter \"year\" collides with a typed flag; use the typed flag instead"},
        {{"--filter", "=x"}, "--filter \"=x\": want key=value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        auto r = shelvora(With({"publications", "list"}, c.args));
        EXPECT_EQ(r.exitCode, 2);
        // The whole of standard error is compared, so a second message or a usage text after the
        // first would fail the case.
        EXPECT_EQ(r.err, "shelvora: " + c.message + "\n");
        EXPECT_EQ(r.out, "");
    }
    // One check after the loop covers every case, since a request sent by any of them would leave
    // the total above zero.
    EXPECT_EQ(sim_->state()["requests_total"], 0) << "no request may be sent";
}

TEST_F(CatalogueE2E, AllAsJsonPrintsEveryRecordAsOneLineAndNothingElse) {
    auto r = shelvora({"publications", "list", "--all", "-o", "json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_TRUE(r.out.ends_with("\n"));
    auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 1200u);
    std::set<int> ids;
    for (const auto& line : lines) {
        // Parsing without exceptions turns a broken line into a discarded value, which is no
        // object, so the next check fails and shows the line.
        Json record = Json::parse(line, nullptr, false);
        ASSERT_TRUE(record.is_object()) << line.substr(0, 200);
        // Dumping without an indent adds no white space, so padding in the printed line would make
        // it longer. Comparing sizes leaves the order of the keys out of it.
        EXPECT_EQ(record.dump().size(), line.size()) << "compact: " << line.substr(0, 200);
        ids.insert(record["id"].get<int>());
    }
    // 1200 lines with 1200 different ids mean that no page was printed twice in place of another.
    EXPECT_EQ(ids.size(), 1200u);
}

TEST_F(CatalogueE2E, FootersOfBrowseAndSearchPages) {
    struct Case {
        std::vector<std::string> args;
        std::string footer;
        std::size_t blocks;
    };
    // Browsing knows the total: 1200 / 25 = 48 pages and 1200 / 100 = 12. A search footer shows
    // only whether more follows: 26 pages of 45 hold 1170 records, so page 27 has the last 30 and
    // no [next]. Page 201 of 50 would begin after record 10,000, outside the window, and is still
    // a success.
    const std::vector<Case> cases = {
        {{}, "page 1 of 48 (1200 total)", 25},
        {{"--page", "3", "--page-size", "100"}, "page 3 of 12 (1200 total)", 100},
        {{"--fulltext=false"}, "page 1 · [next]", 25},
        {{"--fulltext=false", "--page", "27", "--page-size", "45"}, "page 27", 30},
        {{"--fulltext=false", "--page", "201", "--page-size", "50"},
         "No results within the 10,000-result search window — narrow your query, or run 'list' "
         "without filters for the full catalogue.",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        auto r = shelvora(With({"publications", "list"}, c.args));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        auto lines = Lines(r.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.footer);
        EXPECT_EQ(RecordBlocks(r.out), c.blocks);
    }
}

// The fourth page hangs, so the interrupt arrives while it is being fetched: the three pages
// already written stay, and the listing ends as a success.
TEST_F(CatalogueE2E, InterruptDuringAllKeepsWhatWasWrittenAndSucceeds) {
    struct Case {
        std::string format;
        std::string tail;  // the last line
    };
    // Browsing with --all asks for 100 records a page, so three finished pages are 300 records.
    // Only the table format adds a closing line about the interrupt; JSON output must stay pure
    // records.
    for (const auto& c :
         std::vector<Case>{{"table", "… interrupted after 300 publications"}, {"json", ""}}) {
        SCOPED_TRACE(c.format);
        startService();
        // Chosen by its number: the next page is asked for while the current one is fetched,
        // so the order in which requests arrive says nothing about which page they are for.
        sim_->addFault("GET /api/v3/publications/all param=page=4 latency=30000");
        // The fault is registered before the program starts, so the fourth page cannot be answered
        // quickly even if it is requested early.
        ChildProcess cli(ShelvoraBinary(), {"publications", "list", "--all", "-o", c.format},
                         env());
        cli.closeStdin();
        // A JSON record is complete once its newline is there. A table record spans several lines
        // and is counted by its first one, so the text read so far must also end at a line break.
        auto written = [&c](const std::string& out) {
            return c.format == "json" ? std::ranges::count(out, '\n') >= 300
                                      : RecordBlocks(out) >= 300 && out.ends_with("\n");
        };
        // The signal may go out only after three pages were seen; sent earlier, it could end the
        // listing with fewer than 300 records.
        ASSERT_TRUE(cli.readUntil(written));
        cli.signal(SIGINT);
        auto r = cli.finish();
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        auto lines = Lines(r.out);
        if (c.format == "json") {
            ASSERT_EQ(lines.size(), 300u);
            // Parsing each line shows that the interrupt did not cut a record in the middle.
            for (const auto& line : lines)
                EXPECT_TRUE(Json::parse(line, nullptr, false).is_object()) << line.substr(0, 200);
        } else {
            EXPECT_EQ(RecordBlocks(r.out), 300u);
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), c.tail);
        }
    }
}

}  // namespace
}  // namespace shelvora::testing
