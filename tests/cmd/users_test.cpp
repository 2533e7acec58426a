/*
 * Checks how users are named and how the `users` list and detail commands present them. The name
 * fallback is tested directly on JSON records, the commands through the stubbed API. The list test
 * also relies on that fallback for a record with nothing but an id.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/record_text.hpp"
#include "resource_fixture.hpp"

namespace shelvora::testing {
namespace {

using ::testing::HasSubstr;

TEST(UserDisplayName, FallsBackFromNameToEmailToId) {
    struct Case {
        std::string user;
        std::string want;
    };
    // Blank or null parts count as absent and the rest is trimmed, so `" "` and `"Lee "` give
    // `Lee`. A `name` field is not consulted, and the id may be a number or a string.
    const std::vector<Case> cases = {
        {R"({"id":3,"first_name":"Ann","last_name":"Lee","email":"ann@x"})", "Ann Lee"},
        {R"({"id":3,"first_name":" ","last_name":"Lee "})", "Lee"},
        {R"({"id":3,"email":"ann@x","name":"ignored"})", "ann@x"},
        {R"({"id":3,"email":""})", "#3"},
        {R"({"id":"u-7","first_name":null})", "#u-7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cmd::userDisplayName(nlohmann::json::parse(c.user)), c.want) << c.user;
}

using UsersCmdTest = ResourceCmdTest;

TEST_F(UsersCmdTest, RoleFilterIsSentAsTheRolesArrayAndRolesShowJoined) {
    // `roles%5B%5D` is the percent-encoded form of `roles[]`.
    stub->on("GET", "/api/v3/users?page=1&per_page=25&roles%5B%5D=admin")
        .reply(200,
               R"([{"id":3,"first_name":"Ann","last_name":"Lee","email":"ann@x",)"
               R"("roles":["admin","librarian"]},{"id":4,"roles":[]}])",
               totalHeader(2));
    auto result = run({"users", "list", "--role", "admin"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("Ann Lee\n"));
    EXPECT_THAT(result.out, HasSubstr("ann@x · admin, librarian\n"));
    EXPECT_THAT(result.out, HasSubstr("#4\n"));

    // Role names are matched case-sensitively, and `Admin` is refused locally: the request count
    // below stays at the one from the first run.
    auto refused = run({"users", "list", "--role", "Admin"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.err, "shelvora: invalid --role \"Admin\": want one of admin, librarian\n");
    EXPECT_EQ(requests().size(), 1u);
}

TEST_F(UsersCmdTest, DetailShowsRolesAndLinksTheAvatar) {
    stub->on("GET", "/api/v3/users/3")
        .reply(200, R"({"id":3,"email":"ann@x","roles":["admin","librarian"],)"
                    R"("avatar":{"url":"https://cdn.example/a.png"}})");
    auto result = run({"users", "get", "3"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("admin, librarian"));
    EXPECT_THAT(result.out, HasSubstr("https://cdn.example/a.png"));
}

}  // namespace
}  // namespace shelvora::testing
