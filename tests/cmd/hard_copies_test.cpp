/*
 * Covers the hard copy and location commands: borrowing, returning, listing, renaming and merging,
 * plus the text helpers that describe a loan. The command tests register stubbed replies, run a
 * command line and compare the request body and the printed text. The last test calls the helpers
 * directly, since its many date forms need no request.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/record_text.hpp"
#include "resource_fixture.hpp"

namespace shelvora::testing {
namespace {

using ::testing::HasSubstr;

using HardCopiesCmdTest = ResourceCmdTest;

TEST_F(HardCopiesCmdTest, BorrowSendsTheBorrowerOnlyWhenGiven) {
    const char* copy =
        R"({"id":4,"shelfmark":"QA 76","current_transaction":{"borrowing_date":"2024-03-01T23:30:00+02:00","borrower":{"first_name":"Ada","last_name":"Lovelace"}}})";
    // Holds the extra flags for a borrow and the exact body they must produce.
    struct Case {
        std::vector<std::string> extra;
        std::string body;
    };
    // Zero is sent as an id rather than taken as "not given"; only leaving out the flag produces
    // the empty object.
    for (const Case& c : std::vector<Case>{{{}, "{}"},
                                           {{"--borrower", "0"}, R"({"borrower_id":0})"},
                                           {{"--borrower", "12"}, R"({"borrower_id":12})"}}) {
        stub->on("POST", "/api/v3/hard_copies/4/borrow").reply(201, copy);
        std::vector<std::string> args = {"hard-copies", "borrow", "4"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        auto result = run(args);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(requests().back().body, c.body);
        EXPECT_THAT(result.out, HasSubstr("borrowed 2024-03-01 by Ada Lovelace"));
    }
}

TEST_F(HardCopiesCmdTest, BorrowOfAReferenceBookSurfacesTheRefusal) {
    stub->on("POST", "/api/v3/hard_copies/4/borrow")
        .reply(
            422,
            R"({"error":{"code":"UnprocessableEntity","message":"reference books cannot be borrowed"}})");
    // The API's 422 becomes exit code 1, with its message on stderr and nothing on stdout.
    auto result = run({"hard-copies", "borrow", "4"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, HasSubstr("reference books cannot be borrowed"));
}

TEST_F(HardCopiesCmdTest, ReturnAsksFirst) {
    auto declined = run({"hard-copies", "return", "4"}, withStdin("n\n", true));
    EXPECT_EQ(declined.exitCode, 0);
    EXPECT_EQ(declined.err, "Return hard copy 4? This ends the active loan. [y/N]: aborted\n");
    EXPECT_TRUE(requests().empty());

    // A return is a DELETE on the borrow path. The reply mixes an unreadable borrowing date, which
    // is shown unchanged, with a valid return timestamp, which is cut to its day.
    stub->on("DELETE", "/api/v3/hard_copies/4/borrow")
        .reply(
            200,
            R"({"id":4,"current_transaction":{"borrowing_date":"not a date","return_date":"2024-03-05T10:00:00Z"}})");
    auto returned = run({"hard-copies", "return", "4", "--yes"});
    EXPECT_EQ(returned.exitCode, 0) << returned.err;
    EXPECT_THAT(returned.out, HasSubstr("borrowed not a date, returned 2024-03-05"));
}

TEST_F(HardCopiesCmdTest, ListLinesShowShelfmarkLocationAndLoan) {
    stub->on("GET", "/api/v3/hard_copies?page=1&per_page=25")
        .reply(
            200,
            R"([{"id":1,"shelfmark":"QA 76","location":"Stacks","current_transaction":{"borrowing_date":"2024-01-01"}},)"
            R"({"id":2,"current_transaction":{"return_date":"2024-01-02"}}])",
            totalHeader(2));
    // The second copy has no shelfmark, so it is listed as #2. Its transaction carries a return
    // date, so it isn't on loan.
    auto result = run({"hard-copies", "list"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("QA 76"));
    EXPECT_THAT(result.out, HasSubstr("Stacks"));
    EXPECT_THAT(result.out, HasSubstr("#2"));
    // Equal first and last positions mean the text occurs at most once. Both would also be equal
    // if it were absent, so the next check is needed to make it exactly once.
    EXPECT_EQ(result.out.find("on loan"), result.out.rfind("on loan")) << result.out;
    EXPECT_THAT(result.out, HasSubstr("on loan"));
}

TEST_F(HardCopiesCmdTest, LocationMergeNamesTheTargetQuoted) {
    stub->on("PATCH", "/api/v3/hard_copies/locations/l1/merge")
        .reply(200, R"({"id":"l2","name":"Main \"A\"","hard_copies_count":1})");
    // The quotes in the name are escaped twice over, once as JSON in the body and once in the
    // quoted status line.
    auto result = run({"hard-copy-locations", "merge", "l1", "--into", "Main \"A\"", "--yes"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(requests().back().body, R"({"target_location_name":"Main \"A\""})");
    EXPECT_TRUE(result.err.ends_with("Merged location l1 into \"Main \\\"A\\\"\" (queued).\n"))
        << result.err;

    stub->on("PATCH", "/api/v3/hard_copies/locations/l1").reply(200, R"({"id":"l1","name":"B"})");
    auto renamed = run({"hard-copy-locations", "update", "l1", "--name", "B"});
    EXPECT_EQ(renamed.exitCode, 0) << renamed.err;
    EXPECT_EQ(requests().back().body, R"({"name":"B"})");

    // Without --name the update fails before sending, so the count stays at the merge and the
    // rename.
    auto missing = run({"hard-copy-locations", "update", "l1"});
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_EQ(requests().size(), 2u);
}

TEST_F(HardCopiesCmdTest, LocationNamesThatAreNotUTF8AreSentReplacedNotFatal) {
    stub->on("PATCH", "/api/v3/hard_copies/locations/l1").reply(200, R"({"id":"l1","name":"B"})");
    // The byte ff can't occur in UTF-8. It is replaced with U+FFFD, encoded as ef bf bd, so the
    // request can still be sent as JSON.
    auto renamed = run({"hard-copy-locations", "update", "l1", "--name", "Stack\xff"});
    EXPECT_EQ(renamed.exitCode, 0) << renamed.err;
    EXPECT_EQ(requests().back().body, "{\"name\":\"Stack\xef\xbf\xbd\"}");

    stub->on("PATCH", "/api/v3/hard_copies/locations/l1/merge")
        .reply(200, R"({"id":"l2","name":"B"})");
    auto merged = run({"hard-copy-locations", "merge", "l1", "--into", "B\xff", "--yes"});
    EXPECT_EQ(merged.exitCode, 0) << merged.err;
    EXPECT_EQ(requests().back().body, "{\"target_location_name\":\"B\xef\xbf\xbd\"}");
}

TEST_F(HardCopiesCmdTest, LocationLinesCountTheirHardCopies) {
    // The four records try a count of one, zero, a string and none at all. "01" is printed as it
    // came yet takes the singular, and a missing count prints no line, so the page footer follows
    // Dome directly.
    stub->on("GET", "/api/v3/hard_copies/locations?page=1&per_page=25")
        .reply(200,
               R"([{"id":"l1","name":"Annex","hard_copies_count":1},)"
               R"({"id":"l2","name":"Basement","hard_copies_count":0},)"
               R"({"id":"l3","name":"Cellar","hard_copies_count":"01"},)"
               R"({"id":"l4","name":"Dome"}])",
               totalHeader(4));
    auto result = run({"hard-copy-locations", "list"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string& out = result.out;
    EXPECT_THAT(out, HasSubstr("Annex\n     1 hard copy\n"));
    EXPECT_THAT(out, HasSubstr("Basement\n     0 hard copies\n"));
    EXPECT_THAT(out, HasSubstr("Cellar\n     01 hard copy\n"));
    EXPECT_THAT(out, HasSubstr("Dome\npage"));
}

TEST(HardCopyText, DatesAndLoans) {
    // Pairs an input with the text expected from dateOnly, which shortens full timestamps and
    // returns everything else unchanged.
    struct Case {
        std::string text;
        std::string want;
    };
    // The day is taken as written, without conversion to UTC: 23:30 at -11:00 is already March 2
    // in UTC but stays March 1. Values out of range come back whole, such as February 29 in 2023,
    // month 13, hour 24, minute 60 or an offset of 24 hours. So does a timestamp without an
    // offset.
    const std::vector<Case> cases = {
        {"2024-03-01T23:30:00.123+02:00", "2024-03-01"},
        {"2024-03-01T23:30:00-11:00", "2024-03-01"},
        {"2024-02-29T00:00:00Z", "2024-02-29"},
        {"yesterday", "yesterday"},
        {"2024-03-01", "2024-03-01"},
        {"2023-02-29T10:00:00Z", "2023-02-29T10:00:00Z"},
        {"2024-13-01T10:00:00Z", "2024-13-01T10:00:00Z"},
        {"2024-03-01T24:00:00Z", "2024-03-01T24:00:00Z"},
        {"2024-03-01T10:60:00Z", "2024-03-01T10:60:00Z"},
        {"2024-03-01T10:00:00+24:00", "2024-03-01T10:00:00+24:00"},
        {"2024-03-01T10:00:00", "2024-03-01T10:00:00"},
        // A leap second, and dates beyond what the clock holds, are still timestamps.
        {"2016-12-31T23:59:60Z", "2016-12-31"},
        {"2300-01-02T00:00:00+01:00", "2300-01-02"},
        {"1500-06-30T12:00:00Z", "1500-06-30"},
        // A server's absurdly precise fraction is read without exhausting the stack.
        {"2024-03-01T23:30:00." + std::string(200000, '1') + "Z", "2024-03-01"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cmd::dateOnly(c.text), c.want) << c.text;
    // No transaction data gives an empty string. A borrower without names is shown by email, and a
    // missing date is simply left out.
    EXPECT_EQ(cmd::renderCurrentTransaction(nlohmann::json::object()), "");
    EXPECT_EQ(
        cmd::renderCurrentTransaction(nlohmann::json::parse(R"({"borrower":{"email":"a@b"}})")),
        "borrowed by a@b");
}

}  // namespace
}  // namespace shelvora::testing
