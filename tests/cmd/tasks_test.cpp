/*
 * Drives the `tasks` commands from argument list to rendered text against a stubbed API. A test
 * queues the replies for the paths it expects, runs the command through the fixture, then checks
 * exit code and output, and in places the recorded requests. Stubbed list paths spell out the
 * whole query string, so they also state which parameters the command has to send.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "resource_fixture.hpp"

namespace shelvora::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using TasksCmdTest = ResourceCmdTest;

TEST_F(TasksCmdTest, CompleteWritesOnlyTheDoneStatus) {
    stub->on("PATCH", "/api/v3/tasks/8")
        .reply(200,
               R"({"id":8,"display_title":"Review","status":"done","assignee":{"name":"Bo"}})");
    auto result = run({"tasks", "complete", "8"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // A single request means the task is not fetched before it is changed.
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0].body, R"({"status":"done"})");
    EXPECT_THAT(result.out, HasSubstr("Bo"));
}

TEST_F(TasksCmdTest, ReferenceIdNeedsItsType) {
    // The lone id is refused as a usage error, exit code 2, before anything is sent.
    auto unpaired = run({"tasks", "list", "--reference-id", "5"});
    EXPECT_EQ(unpaired.exitCode, 2);
    EXPECT_THAT(unpaired.err, HasSubstr("--reference-id requires --reference-type"));
    EXPECT_TRUE(requests().empty());

    // `page=1` and `per_page=25` are the defaults, since the command line below names no paging.
    stub->on("GET", "/api/v3/tasks?page=1&per_page=25&reference_type=publication&reference_id=5")
        .reply(200, R"([{"id":1,"display_title":"Check","status":"open"}])", totalHeader(1));
    auto paired = run({"tasks", "list", "--reference-type", "publication", "--reference-id", "5"});
    EXPECT_EQ(paired.exitCode, 0) << paired.err;
    EXPECT_THAT(paired.out, HasSubstr("Check"));
}

TEST_F(TasksCmdTest, ListAndDetailNameTheReferenceAndThePeople) {
    stub->on("GET", "/api/v3/tasks?page=1&per_page=25&search=dup")
        .reply(200,
               R"([{"id":1,"display_title":"Dup","type":"doi_duplicate_review","status":"open",)"
               R"("priority":"","due_date":"2024-05-01"}])",
               totalHeader(1));
    auto list = run({"tasks", "list", "-q", "dup"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    // The empty `priority` is left out together with its separator, so status is followed directly
    // by the due date.
    EXPECT_THAT(list.out, HasSubstr("doi_duplicate_review · open · 2024-05-01\n"));

    // The two people carry different fields: the assignee is joined from first and last name, the
    // creator has only an email and is shown by it.
    stub->on("GET", "/api/v3/tasks/1")
        .reply(200,
               R"({"id":1,"reference":{"type":"publication","id":5},)"
               R"("assignee":{"first_name":"Ada","last_name":"L"},"created_by":{"email":"b@x"}})");
    auto detail = run({"tasks", "get", "1"});
    ASSERT_EQ(detail.exitCode, 0) << detail.err;
    EXPECT_THAT(detail.out, HasSubstr("publication 5\n"));
    EXPECT_THAT(detail.out, HasSubstr("Ada L\n"));
    EXPECT_THAT(detail.out, HasSubstr("b@x\n"));
}

TEST_F(TasksCmdTest, DetailsShowAsOneLineOfSortedEscapedJSON) {
    struct Case {
        std::string details;
        std::string want;  // "": no Details row
    };
    const std::vector<Case> cases = {
        {"{}", ""},
        {"[1]", ""},
        {R"({"z":{"d":1,"c":[true,null]},"a":"<b> & c","n":2.50})",
         R"({"a":"\u003cb\u003e \u0026 c","n":2.5,"z":{"c":[true,null],"d":1}})"},
    };
    for (const auto& c : cases) {
        stub->on("GET", "/api/v3/tasks/4")
            .reply(200, R"({"id":4,"display_title":"Dup","details":)" + c.details + "}");
        auto result = run({"tasks", "get", "4"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        if (c.want.empty()) {
            EXPECT_THAT(result.out, Not(HasSubstr("Details")));
        } else {
            EXPECT_THAT(result.out, HasSubstr("Details  " + c.want + "\n"));
        }
    }
}

}  // namespace
}  // namespace shelvora::testing
