/*
 * Checks the collections and authorities commands against scripted replies, down to the requests
 * they send and the text or JSON they print. Both groups share one fixture, whose list of recorded
 * requests also shows that a rejected or declined command sent nothing. One plain test calls the
 * member rendering directly, without a command.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/record_text.hpp"
#include "resource_fixture.hpp"

namespace shelvora::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using CollectionsCmdTest = ResourceCmdTest;

// Both errors arrive with status 404. Only the body tells a publication that was not in the
// collection, which counts as done, from a collection that does not exist, which is a failure.
const char* kNotMember = R"({"error":{"code":"AssociationNotFound","message":"not a member"}})";
const char* kNoCollection = R"({"error":{"code":"RecordNotFound","message":"no collection"}})";

TEST_F(CollectionsCmdTest, RemovePublicationReportsRemovedOrAlreadyAbsent) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::vector<std::string> extra;
        int exitCode;
        std::string out;
        std::string err;
    };
    // Removing is idempotent: 204 and the not-a-member 404 both exit with 0. Messages for people
    // go to standard error and the JSON record to standard output, so the other stream is empty in
    // each case.
    const std::vector<Case> cases = {
        {"removed", 204, "", {}, 0, "", "Removed publication #9 from collection c1\n"},
        {"removed json",
         204,
         "",
         {"-o", "json"},
         0,
         "{\n  \"removed\": true,\n  \"collection_id\": \"c1\",\n  \"publication_id\": \"9\"\n}\n",
         ""},
        {"already absent",
         404,
         kNotMember,
         {},
         0,
         "",
         "Publication #9 was not a member of collection c1 (already absent)\n"},
        {"already absent json",
         404,
         kNotMember,
         {"-o", "json"},
         0,
         "{\n  \"removed\": false,\n  \"already_absent\": true,\n  \"collection_id\": \"c1\",\n  "
         "\"publication_id\": \"9\"\n}\n",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stub->on("DELETE", "/api/v3/collections/c1/publications/9").reply(c.status, c.body);
        std::vector<std::string> args = {"collections", "remove-publication", "c1", "9", "--yes"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        auto result = run(args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

TEST_F(CollectionsCmdTest, RemovePublicationFromUnknownCollectionFails) {
    stub->on("DELETE", "/api/v3/collections/nope/publications/9").reply(404, kNoCollection);
    auto result = run({"collections", "remove-publication", "nope", "9", "--yes"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, HasSubstr("no collection"));
}

TEST_F(CollectionsCmdTest, RemovePublicationAsksFirstAndSendsNothingWhenDeclined) {
    // Declining is not an error, and the question comes before any request.
    auto declined = run({"collections", "remove-publication", "c1", "9"}, withStdin("n\n", true));
    EXPECT_EQ(declined.exitCode, 0);
    EXPECT_EQ(declined.err, "Remove publication 9 from collection c1? [y/N]: aborted\n");
    EXPECT_TRUE(requests().empty());
}

TEST_F(CollectionsCmdTest, AddPublicationRendersMembers) {
    nlohmann::json record = {{"id", "c1"}, {"name", "Reading"}};
    // The first push_back turns the null value made by operator[] into an array. Twenty-five
    // members are five more than the twenty that are printed, hence "and 5 more".
    for (int i = 1; i <= 25; ++i)
        record["publications"].push_back({{"id", i}});
    stub->on("POST", "/api/v3/collections/c1/publications/9").reply(200, record.dump());
    auto result = run({"collections", "add-publication", "c1", "9"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("Reading"));
    EXPECT_THAT(result.out,
                HasSubstr("1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, "
                          "19, 20 … and 5 more (use -o json)"));
    ASSERT_EQ(requests().size(), 1u);
    // Both ids travel in the path, so the POST carries no body.
    EXPECT_FALSE(requests()[0].hasBody);
}

TEST(CollectionMembers, ShowsTwentyIdsThenACount) {
    // Twenty is the boundary: all ids are shown and no count follows.
    nlohmann::json twenty = nlohmann::json::array();
    for (int i = 1; i <= 20; ++i)
        twenty.push_back({{"id", i}});
    EXPECT_THAT(cmd::renderCollectionMembers(twenty), Not(HasSubstr("more")));
    EXPECT_TRUE(cmd::renderCollectionMembers(twenty).ends_with("19, 20"));
    EXPECT_EQ(cmd::renderCollectionMembers(nlohmann::json::array()), "");
    // Entries that are not objects or have no id are skipped, which leaves only "a".
    EXPECT_EQ(cmd::renderCollectionMembers(nlohmann::json::parse(R"([1,{"id":"a"},{}])")), "a");
    // An object in place of the array yields empty text rather than an error.
    EXPECT_EQ(cmd::renderCollectionMembers(nlohmann::json::object()), "");
}

TEST_F(CollectionsCmdTest, CollectionsListHasNoQueryButPassesFilters) {
    // -q is refused as a usage error before a request goes out.
    auto query = run({"collections", "list", "-q", "x"});
    EXPECT_EQ(query.exitCode, 2);
    EXPECT_TRUE(requests().empty());

    // The pair given to --filter follows the paging parameters unchanged, as owner=me.
    stub->on("GET", "/api/v3/collections?page=1&per_page=25&owner=me")
        .reply(200, R"([{"id":"c1","name":"Reading","description":"for later"}])", totalHeader(1));
    auto listed = run({"collections", "list", "--filter", "owner=me"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_THAT(listed.out, HasSubstr("Reading"));
    EXPECT_THAT(listed.out, HasSubstr("for later"));
}

TEST_F(CollectionsCmdTest, AuthoritiesCannotBeDeleted) {
    // The command is unknown for this group, so it fails at lookup, before any confirmation or
    // request.
    auto result = run({"authorities", "delete", "3"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(
        result.err.starts_with("shelvora: unknown command \"delete\" for \"shelvora "
                               "authorities\""))
        << result.err;
    EXPECT_TRUE(requests().empty());
}

TEST_F(CollectionsCmdTest, AuthorityMergeSendsTheTargetAsText) {
    stub->on("PATCH", "/api/v3/authorities/3/merge")
        .reply(200, R"({"id":"7","name":"Ada","alternative_names":["A. L.","Countess"]})");
    auto result = run({"authorities", "merge", "3", "--into", "7", "--yes"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    ASSERT_EQ(requests().size(), 1u);
    // The id is sent as a JSON string even though 7 looks like a number.
    EXPECT_EQ(requests()[0].body, R"({"target_authority_id":"7"})");
    EXPECT_THAT(result.out, HasSubstr("A. L.; Countess"));
    EXPECT_TRUE(result.err.ends_with("Merged authority 3 into 7 (queued).\n")) << result.err;

    // --yes does not make up for a missing --into. The count stays at 1 from the merge above, so
    // nothing more was sent.
    auto missing = run({"authorities", "merge", "3", "--yes"});
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_THAT(missing.err, HasSubstr("into"));
    EXPECT_EQ(requests().size(), 1u);
}

TEST_F(CollectionsCmdTest, AuthoritiesQualityIsAnEnumeration) {
    // A value outside the enumeration is rejected with exit code 2 before any request; an accepted
    // one becomes the quality parameter of the query.
    auto result = run({"authorities", "list", "--quality", "maybe"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(requests().empty());

    stub->on("GET", "/api/v3/authorities?page=1&per_page=25&quality=checked")
        .reply(200, R"([{"id":"a1","name":"Ada","type":"Person"}])", totalHeader(1));
    auto listed = run({"authorities", "list", "--quality", "checked"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_THAT(listed.out, HasSubstr("Person"));
}

}  // namespace
}  // namespace shelvora::testing
