#include <gtest/gtest.h>

#include "cmd/resources.hpp"
#include "resource_fixture.hpp"

namespace shelvora::testing {
namespace {

using HardCopiesCmdTest = ResourceCmdTest;

TEST_F(HardCopiesCmdTest, BorrowSendsTheBorrowerOnlyWhenGiven) {
    const char* copy =
        R"({"id":4,"shelfmark":"QA 76","current_transaction":{"borrowing_date":"2024-03-01T23:30:00+02:00","borrower":{"first_name":"Ada","last_name":"Lovelace"}}})";
    struct Case {
        std::vector<std::string> extra;
        std::string body;
    };
    for (const Case& c : std::vector<Case>{{{}, "{}"},
                                           {{"--borrower", "0"}, R"({"borrower_id":0})"},
                                           {{"--borrower", "12"}, R"({"borrower_id":12})"}}) {
        stub->on("POST", "/api/v3/hard_copies/4/borrow").reply(201, copy);
        std::vector<std::string> args = {"hard-copies", "borrow", "4"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        auto result = run(args);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(requests().back().body, c.body);
        EXPECT_NE(result.out.find("borrowed 2024-03-01 by Ada Lovelace"), std::string::npos)
            << result.out;
    }
}

TEST_F(HardCopiesCmdTest, BorrowOfAReferenceBookSurfacesTheRefusal) {
    stub->on("POST", "/api/v3/hard_copies/4/borrow")
        .reply(
            422,
            R"({"error":{"code":"UnprocessableEntity","message":"reference books cannot be borrowed"}})");
    auto result = run({"hard-copies", "borrow", "4"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("reference books cannot be borrowed"), std::string::npos)
        << result.err;
}

TEST_F(HardCopiesCmdTest, ReturnAsksFirst) {
    auto declined = run({"hard-copies", "return", "4"}, withStdin("n\n", true));
    EXPECT_EQ(declined.exitCode, 0);
    EXPECT_EQ(declined.err, "Return hard copy 4? This ends the active loan. [y/N]: aborted\n");
    EXPECT_TRUE(requests().empty());

    stub->on("DELETE", "/api/v3/hard_copies/4/borrow")
        .reply(
            200,
            R"({"id":4,"current_transaction":{"borrowing_date":"not a date","return_date":"2024-03-05T10:00:00Z"}})");
    auto returned = run({"hard-copies", "return", "4", "--yes"});
    EXPECT_EQ(returned.exitCode, 0) << returned.err;
    EXPECT_NE(returned.out.find("borrowed not a date, returned 2024-03-05"), std::string::npos)
        << returned.out;
}

TEST_F(HardCopiesCmdTest, ListLinesShowShelfmarkLocationAndLoan) {
    stub->on("GET", "/api/v3/hard_copies?page=1&per_page=25")
        .reply(
            200,
            R"([{"id":1,"shelfmark":"QA 76","location":"Stacks","current_transaction":{"borrowing_date":"2024-01-01"}},)"
            R"({"id":2,"current_transaction":{"return_date":"2024-01-02"}}])",
            totalHeader(2));
    auto result = run({"hard-copies", "list"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("QA 76"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Stacks"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("#2"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("on loan"), result.out.rfind("on loan")) << result.out;
    EXPECT_NE(result.out.find("on loan"), std::string::npos) << result.out;
}

TEST_F(HardCopiesCmdTest, LocationMergeNamesTheTargetQuoted) {
    stub->on("PATCH", "/api/v3/hard_copies/locations/l1/merge")
        .reply(200, R"({"id":"l2","name":"Main \"A\"","hard_copies_count":1})");
    auto result = run({"hard-copy-locations", "merge", "l1", "--into", "Main \"A\"", "--yes"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(requests().back().body, R"({"target_location_name":"Main \"A\""})");
    EXPECT_TRUE(result.err.ends_with("Merged location l1 into \"Main \\\"A\\\"\" (queued).\n"))
        << result.err;

    stub->on("PATCH", "/api/v3/hard_copies/locations/l1").reply(200, R"({"id":"l1","name":"B"})");
    auto renamed = run({"hard-copy-locations", "update", "l1", "--name", "B"});
    EXPECT_EQ(renamed.exitCode, 0) << renamed.err;
    EXPECT_EQ(requests().back().body, R"({"name":"B"})");

    auto missing = run({"hard-copy-locations", "update", "l1"});
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_EQ(requests().size(), 2u);
}

TEST(HardCopyText, DatesAndLoans) {
    EXPECT_EQ(cmd::dateOnly("2024-03-01T23:30:00.123+02:00"), "2024-03-01");
    EXPECT_EQ(cmd::dateOnly("yesterday"), "yesterday");
    // A server's absurdly precise fraction is read without exhausting the stack.
    EXPECT_EQ(cmd::dateOnly("2024-03-01T23:30:00." + std::string(200000, '1') + "Z"), "2024-03-01");
    EXPECT_EQ(cmd::renderCurrentTransaction(nlohmann::json::object()), "");
    EXPECT_EQ(
        cmd::renderCurrentTransaction(nlohmann::json::parse(R"({"borrower":{"email":"a@b"}})")),
        "borrowed by a@b");
}

}  // namespace
}  // namespace shelvora::testing
