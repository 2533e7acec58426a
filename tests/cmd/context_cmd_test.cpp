/*
 * Runs the context commands end to end through CommandHarness and compares exit codes, stdout,
 * stderr and the saved config file. Each test builds its own harness and so begins with no
 * contexts. Within a test the runs share one home directory and one environment, so every run sees
 * what the earlier ones saved and the order of calls matters. Results go to stdout, while
 * confirmations and errors go to stderr.
 */
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "harness.hpp"

namespace shelvora::testing {
namespace {

using ::testing::HasSubstr;

TEST(ContextCommands, FirstContextBecomesCurrentAndShowsResolvedValues) {
    CommandHarness h;
    auto set = h.run({"context", "set", "prod", "--host", "h.example"});
    EXPECT_EQ(set.exitCode, 0);
    EXPECT_EQ(set.out, "");
    EXPECT_EQ(set.err, "Context \"prod\" set (host h.example).\n");

    auto current = h.run({"context", "current"});
    EXPECT_EQ(current.out, "prod (host h.example, output table)\n");

    // Only the first context becomes current by itself; adding dev leaves prod selected.
    auto second = h.run({"context", "set", "dev", "--host", "d.example"});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(h.run({"context", "current"}).out, "prod (host h.example, output table)\n");

    // Contexts are saved in key order, so dev precedes prod although prod was created first. No
    // output key appears because neither set passed -o.
    EXPECT_EQ(h.readConfig(),
              "version: 1\n"
              "current-context: prod\n"
              "contexts:\n"
              "    dev:\n"
              "        host: d.example\n"
              "    prod:\n"
              "        host: h.example\n");

    // The mask 0777 strips the file type bits from st_mode. The stat calls use ASSERT because the
    // mode means nothing if they fail.
    struct stat st {};
    ASSERT_EQ(::stat(h.configFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(h.configDir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(ContextCommands, ListInByteOrderAsTextAndJSON) {
    CommandHarness h;
    EXPECT_EQ(h.run({"context", "list"}).out,
              "No contexts configured. Create one with `shelvora context set <name> --host "
              "<host>`.\n");
    EXPECT_EQ(h.run({"context", "list", "-o", "json"}).out, "[]\n");

    // Byte order puts capitals first: 'P' is 0x50 and 'd' is 0x64, so Prod leads. The star stays
    // on dev, which was created first.
    h.run({"context", "set", "dev", "--host", "d"});
    h.run({"context", "set", "Prod", "--host", "p"});
    EXPECT_EQ(h.run({"context", "list"}).out, "  Prod\n* dev\n");
    EXPECT_EQ(h.run({"context", "list", "-o", "json"}).out,
              "[\n  {\n    \"name\": \"Prod\",\n    \"current\": false\n  },\n"
              "  {\n    \"name\": \"dev\",\n    \"current\": true\n  }\n]\n");
}

TEST(ContextCommands, UseSwitchesOrExplainsHowToCreate) {
    CommandHarness h;
    h.run({"context", "set", "a", "--host", "ha"});
    h.run({"context", "set", "b", "--host", "hb"});
    auto use = h.run({"context", "use", "b"});
    EXPECT_EQ(use.exitCode, 0);
    EXPECT_EQ(use.err, "Switched to context \"b\".\n");
    EXPECT_EQ(h.run({"context", "use", "b", "-o", "json"}).out, "{\n  \"current\": \"b\"\n}\n");

    auto missing = h.run({"context", "use", "nope"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err,
              "shelvora: context \"nope\" does not exist; run `shelvora context set nope --host "
              "<host>`\n");
}

TEST(ContextCommands, SetRequiresHostAndStoresExplicitOutput) {
    CommandHarness h;
    auto noHost = h.run({"context", "set", "prod"});
    EXPECT_EQ(noHost.exitCode, 1);
    EXPECT_EQ(noHost.err, "shelvora: --host is required\n");

    // With -o json the confirmation becomes an object on stdout and stderr stays empty.
    auto json = h.run({"context", "set", "prod", "--host", "h", "-o", "json"});
    EXPECT_EQ(json.out, "{\n  \"name\": \"prod\",\n  \"host\": \"h\"\n}\n");
    EXPECT_EQ(json.err, "");
    // The stored default now applies without -o.
    EXPECT_EQ(h.run({"context", "current"}).out,
              "{\n  \"name\": \"prod\",\n  \"host\": \"h\",\n  \"output\": \"json\"\n}\n");
    // Updating the host without -o keeps the stored output.
    h.run({"context", "set", "prod", "--host", "h2"});
    // The flag overrides the stored format for this run only; the config still says json
    // afterwards.
    EXPECT_EQ(h.run({"context", "current", "-o", "table"}).out, "prod (host h2, output table)\n");
    EXPECT_EQ(h.run({"context", "current"}).exitCode, 0);
    EXPECT_THAT(h.readConfig(), HasSubstr("output: json"));
}

TEST(ContextCommands, CurrentLayersEnvironmentAndFlags) {
    CommandHarness h;
    EXPECT_EQ(h.run({"context", "current", "-o", "json"}).out,
              "{\n  \"name\": null,\n  \"host\": null,\n  \"output\": null\n}\n");
    h.run({"context", "set", "prod", "--host", "h"});
    // The variable beats the stored host, and the -o flag in turn beats SHELVORA_OUTPUT.
    h.env().set("SHELVORA_HOST", "env-host");
    h.env().set("SHELVORA_OUTPUT", "json");
    EXPECT_EQ(h.run({"context", "current", "-o", "table"}).out,
              "prod (host env-host, output table)\n");
    // An empty variable counts as unset, so the stored host and the table default return.
    h.env().set("SHELVORA_HOST", "");
    h.env().set("SHELVORA_OUTPUT", "");
    EXPECT_EQ(h.run({"context", "current"}).out, "prod (host h, output table)\n");
}

TEST(ContextCommands, InvalidStoredOutputIsSavedThenRefusedWhenRendering) {
    CommandHarness h;
    // The context is saved before its result is rendered, so the command exits with 2 yet leaves
    // yaml in the config. After that even a plain list fails, until a set with a valid -o replaces
    // the value.
    auto r = h.run({"context", "set", "prod", "--host", "h", "-o", "yaml"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "shelvora: invalid output format \"yaml\": want table or json\n");
    EXPECT_THAT(h.readConfig(), HasSubstr("output: yaml"));
    EXPECT_EQ(h.run({"context", "list"}).exitCode, 2);
    EXPECT_EQ(h.run({"context", "set", "prod", "--host", "h", "-o", "table"}).exitCode, 0);
    EXPECT_EQ(h.run({"context", "list"}).exitCode, 0);
}

}  // namespace
}  // namespace shelvora::testing
