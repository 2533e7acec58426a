/*
 * Drives the get, create, update and delete commands of the resource groups against a stubbed API,
 * checking what is sent as well as what is printed. A test registers the replies it expects, runs
 * a command line, then looks at the exit code, both output streams and the recorded requests.
 * Writes are traced from the input file or stdin through --set overrides and field filtering to
 * the request body. Refused input and unconfirmed deletes must leave the request list empty.
 */
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/resources.hpp"
#include "resource_fixture.hpp"

namespace shelvora::testing {
namespace {

using ::testing::HasSubstr;

using CrudCmdTest = ResourceCmdTest;

TEST_F(CrudCmdTest, DeleteWithYesReportsBySummaryOrStatusLine) {
    // The widgets group deletes through the users path and reports hard_copy, so the summary's
    // resource name follows neither the command word nor the URL. The id is printed as a string,
    // just as it was typed.
    stub->on("DELETE", "/api/v3/users/12").reply(204);
    auto json = run({"widgets", "delete", "12", "--yes", "-o", "json"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.out,
              "{\n  \"deleted\": true,\n  \"id\": \"12\",\n  \"resource\": \"hard_copy\"\n}\n");
    EXPECT_EQ(json.err, "");

    stub->on("DELETE", "/api/v3/users/12").reply(204);
    auto table = run({"users", "delete", "12", "--yes"});
    EXPECT_EQ(table.exitCode, 0) << table.err;
    EXPECT_EQ(table.out, "");
    EXPECT_EQ(table.err, "Deleted user #12\n");
}

TEST_F(CrudCmdTest, DeleteAsksFirst) {
    // Without a terminal nobody can answer the prompt, so the command refuses with exit code 2
    // instead of waiting for input.
    auto piped = run({"users", "delete", "12"});
    EXPECT_EQ(piped.exitCode, 2);
    EXPECT_EQ(piped.err,
              "shelvora: Delete user 12? refusing without confirmation: pass --yes (no "
              "interactive terminal)\n");

    // Declining is a normal outcome and exits with 0. The check for no requests after it covers
    // the piped run too.
    auto declined = run({"users", "delete", "12"}, withStdin("n\n", true));
    EXPECT_EQ(declined.exitCode, 0);
    EXPECT_EQ(declined.err, "Delete user 12? [y/N]: aborted\n");
    EXPECT_TRUE(requests().empty());

    // The reply is registered only after the check that nothing was sent. The prompt writes no
    // newline of its own, so the status line follows it directly in the captured stderr.
    stub->on("DELETE", "/api/v3/users/12").reply(204);
    auto accepted = run({"users", "delete", "12"}, withStdin("yes\n", true));
    EXPECT_EQ(accepted.exitCode, 0) << accepted.err;
    EXPECT_EQ(accepted.err, "Delete user 12? [y/N]: Deleted user #12\n");
}

TEST_F(CrudCmdTest, GroupOffersOnlyWhatTheDescriptorHas) {
    auto help = run({"widgets", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_THAT(help.out, HasSubstr("Get a hard copy by id"));
    EXPECT_THAT(help.out,
                HasSubstr("Delete a hard copy (status line on stderr; -o json: summary object)"));
    EXPECT_THAT(help.out, HasSubstr("List widgets with search, filters and pagination"));

    // An operation the group lacks is reported as an unknown command, not as a failing request.
    auto create = run({"widgets", "create"});
    EXPECT_EQ(create.exitCode, 2);
    EXPECT_TRUE(
        create.err.starts_with("shelvora: unknown command \"create\" for \"shelvora "
                               "widgets\""))
        << create.err;

    auto users = run({"users", "--help"});
    for (const char* line :
         {"Get a user by id", "Create a user from JSON (-f/stdin), --set overrides, or --edit",
          "Update a user from JSON (-f/stdin), --set overrides, or --edit",
          "Delete a user (status line on stderr; -o json: summary object)",
          "List users with search, filters and pagination"}) {
        EXPECT_THAT(users.out, HasSubstr(line));
    }
    // Help lists them by name; the tree keeps the registration order.
    core::MapEnv env;
    // The tree is only built and inspected here, never run, so empty streams and a null transport
    // are enough.
    cmd::Factory factory{.io = {},
                         .env = env,
                         .stdinIsTerminal = [] { return false; },
                         .captureSignals = false,
                         .credentialLayer = {},
                         .apiTransport = nullptr};
    auto group = cmd::usersResource().command(factory);
    std::vector<std::string> names;
    for (const auto& child : group->commands())
        names.push_back(child->name());
    EXPECT_EQ(names, (std::vector<std::string>{"get", "create", "update", "delete", "list"}));
}

TEST_F(CrudCmdTest, GetRendersDetailOrIndentedJSON) {
    const std::string record = R"({"id":5,"email":"a@x","first_name":"Ann","roles":["admin"]})";
    // Two replies are chained because the record is fetched twice, once for each format.
    stub->on("GET", "/api/v3/users/5").reply(200, record).reply(200, record);
    auto table = run({"users", "get", "5"});
    EXPECT_EQ(table.exitCode, 0) << table.err;
    EXPECT_THAT(table.out, HasSubstr("First name"));
    EXPECT_LT(table.out.find("Email"), table.out.find("Roles"));
    auto json = run({"users", "get", "5", "-o", "json"});
    EXPECT_TRUE(json.out.starts_with("{\n  \"id\": 5,\n  \"email\": \"a@x\",")) << json.out;

    stub->on("GET", "/api/v3/users/9").reply(404);
    auto missing = run({"users", "get", "9"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, "");
}

TEST_F(CrudCmdTest, JSONOnATerminalEscapesControlsThatWouldDriveIt) {
    // The literal is split because a hex escape takes in every hex digit after it: "\x9b2" would
    // be read as one escape. The bytes c2 9b encode U+009B, which terminals may take as the start
    // of a control sequence, and e2 80 ae encode U+202E, which reverses text direction.
    const std::string record =
        "{\"id\":5,\"email\":\"a\xc2\x9b"
        "2J\xe2\x80\xae"
        "x\"}";
    stub->on("GET", "/api/v3/users/5").reply(200, record).reply(200, record);
    RunOptions terminal;
    terminal.stdoutIsTerminal = true;
    auto shown = run({"users", "get", "5", "-o", "json"}, terminal);
    EXPECT_EQ(shown.out, "{\n  \"id\": 5,\n  \"email\": \"a\\u009b2J\\u202ex\"\n}\n");
    // A program reading the output gets the API's bytes.
    auto piped = run({"users", "get", "5", "-o", "json"});
    EXPECT_EQ(piped.out,
              "{\n  \"id\": 5,\n  \"email\": \"a\xc2\x9b"
              "2J\xe2\x80\xae"
              "x\"\n}\n");
}

TEST_F(CrudCmdTest, CreateFromAGetTemplateDropsServerOwnedKeys) {
    const std::string tmpl = (harness.configDir().parent_path() / "user.json").string();
    {
        // The template sits beside the config directory, so creating that directory also creates
        // the template's parent. The temporary stream is closed at the end of its statement, which
        // puts the whole text on disk before the command reads it.
        std::filesystem::create_directories(harness.configDir());
        std::ofstream(tmpl) << R"({"id":5,"created_at":"2024-01-01T00:00:00Z",
            "updated_at":"2024-01-02T00:00:00Z","email":"a@x","name":"Ann",
            "roles":["admin"],"avatar_url":"https://x/a.png"})";
    }
    stub->on("POST", "/api/v3/users").reply(201, R"({"id":6,"email":"b@x"})");
    // The keys id, created_at and updated_at are dropped silently, whereas avatar_url is dropped
    // with a warning. The override is applied on top of the file, so a@x becomes b@x in the
    // request body.
    auto result = run({"users", "create", "-f", tmpl, "--set", "email=b@x", "-o", "json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err,
              "warning: dropping field \"avatar_url\" (not part of the request schema)\n");
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0].body, R"({"email":"b@x","name":"Ann","roles":["admin"]})");
    EXPECT_EQ(result.out, "{\n  \"id\": 6,\n  \"email\": \"b@x\"\n}\n");
}

TEST_F(CrudCmdTest, UpdateSendsOnlySurvivingFields) {
    // Of the stdin object only employee_number survives: id goes silently and bogus with a
    // warning. The name from --set is then sent along with it, and the body has no other keys.
    stub->on("PATCH", "/api/v3/users/5").reply(200, R"({"id":5,"first_name":"X"})");
    auto result = run({"users", "update", "5", "-f", "-", "--set", "name=X", "-o", "json"},
                      withStdin(R"({"id":5,"bogus":1,"employee_number":"E1"})"));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0].body, R"({"employee_number":"E1","name":"X"})");
    EXPECT_EQ(result.err, "warning: dropping field \"bogus\" (not part of the request schema)\n");
}

TEST_F(CrudCmdTest, WriteInputErrorsSendNothing) {
    // One command line with its stdin and the start of the error it must print. Only a prefix,
    // after "shelvora: ", is compared, so text that depends on the parser or the system can follow
    // it.
    struct Case {
        std::vector<std::string> args;
        std::string stdinText;
        std::string want;
    };
    // The rows cover missing input, unreadable input and bad overrides. "[1]" is valid JSON but
    // not an object, and roles[1] is refused because the array is still empty, making 0 the next
    // free index.
    const std::vector<Case> cases = {
        {{"users", "create"},
         "",
         "provide create input via -f <file.json>, -f - (stdin), --set key=value, or --edit"},
        {{"users", "update", "5"},
         "",
         "provide update input via -f <file.json>, -f - (stdin), --set key=value, or --edit"},
        {{"users", "create", "-f", "-"}, "[1]", "parse input JSON: "},
        {{"users", "create", "-f", "/nonexistent/u.json"}, "", "read -f \"/nonexistent/u.json\": "},
        {{"users", "create", "-f", "/"}, "", "read -f \"/\": read /: is a directory"},
        // Opens like a file, fails on the first read.
        {{"users", "update", "5", "-f", "/proc/self/mem"},
         "",
         "read -f \"/proc/self/mem\": read /proc/self/mem: input/output error"},
        {{"users", "create", "--set", "email"}, "", "invalid --set \"email\": want key=value"},
        {{"users", "create", "--set", "roles[1]=admin"},
         "",
         "invalid --set path \"roles[1]\": index 1 skips past the end (next free is 0); fill "
         "arrays in order or build them via -f"},
        {{"users", "update", "5", "--set", "remove_avatar=yes"},
         "",
         "--set remove_avatar expects a boolean (true/false), got \"yes\""},
        {{"users", "create", "--edit"},
         "",
         "--edit requires the $EDITOR environment variable to be set"},
    };
    // No reply is registered, since each row must fail with exit code 2 before a request is made.
    // The single check after the loop covers all rows.
    for (const auto& c : cases) {
        auto result = run(c.args, withStdin(c.stdinText));
        EXPECT_EQ(result.exitCode, 2) << c.want << ": " << result.err;
        EXPECT_TRUE(result.err.starts_with("shelvora: " + c.want)) << result.err;
    }
    EXPECT_TRUE(requests().empty());
}

TEST_F(CrudCmdTest, ArgumentCounts) {
    // A wrong argument count exits with 1, unlike the input errors above, which exit with 2.
    auto get = run({"users", "get"});
    EXPECT_EQ(get.exitCode, 1);
    EXPECT_EQ(get.err, "shelvora: accepts 1 arg(s), received 0\n");
    auto create = run({"users", "create", "extra"});
    EXPECT_EQ(create.exitCode, 1);
    EXPECT_TRUE(create.err.starts_with("shelvora: unknown command \"extra\"")) << create.err;
}

}  // namespace
}  // namespace shelvora::testing
