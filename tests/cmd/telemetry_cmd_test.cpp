/*
 * Covers the `telemetry` command group: `status` reports the decision and its reason, while `on`
 * and `off` store a choice in the config file and then report what it leads to. One harness serves
 * all runs within a test, so the environment and config left by one run shape the next, and the
 * order of the steps matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "harness.hpp"

// These runs are a development build (no push key), so telemetry is never actually started and
// the commands only report and store the choice.
namespace shelvora::testing {
namespace {

using ::testing::HasSubstr;

// The reason given when neither the environment nor a stored `false` supplies another one; it
// still applies after `telemetry on`.
constexpr const char* kDevReason = "dev build without embedded key (SHELVORA_TELEMETRY=on forces)";

TEST(TelemetryCommands, StatusReportsTheDecisionAsTextOrJson) {
    CommandHarness h;
    auto text = h.run({"telemetry", "status"});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_EQ(text.out, std::string("telemetry: disabled — ") + kDevReason + "\n");
    EXPECT_EQ(text.err, "");

    auto json = h.run({"telemetry", "status", "-o", "json"});
    EXPECT_EQ(json.out,
              std::string("{\n  \"enabled\": false,\n  \"reason\": \"") + kDevReason + "\"\n}\n");

    // The environment is read afresh by the command itself.
    h.env().set("SHELVORA_TELEMETRY", " Off ");
    // The value ` Off ` is trimmed and lower-cased before it is matched, which is why the reason
    // reads `off`.
    EXPECT_EQ(h.run({"telemetry", "status"}).out, "telemetry: disabled — SHELVORA_TELEMETRY=off\n");
    // Nothing of it was written down.
    EXPECT_EQ(h.readConfig(), "");
}

TEST(TelemetryCommands, OnAndOffStoreTheChoiceAndReportWhatItLeadsTo) {
    CommandHarness h;
    auto off = h.run({"telemetry", "off"});
    EXPECT_EQ(off.exitCode, 0);
    // The confirmation goes to stderr, so stdout stays empty in text mode.
    EXPECT_EQ(off.out, "");
    EXPECT_EQ(off.err, "telemetry disabled\n");
    // With no config beforehand, storing the choice writes a whole file, including the version and
    // empty contexts.
    EXPECT_EQ(h.readConfig(),
              "version: 1\ncurrent-context: \"\"\ncontexts: {}\ntelemetry: false\n");
    EXPECT_EQ(h.run({"telemetry", "status"}).out,
              "telemetry: disabled — disabled in config; `shelvora telemetry on` re-enables\n");
    // The stored "off" wins over forcing it on.
    h.env().set("SHELVORA_TELEMETRY", "on");
    EXPECT_EQ(
        h.run({"telemetry", "off", "-o", "json"}).out,
        "{\n  \"enabled\": false,\n  \"reason\": \"disabled in config; `shelvora telemetry on` "
        "re-enables\"\n}\n");
    // Left at `on`, the variable would force telemetry, and the development-build reason expected
    // next would not be given.
    h.env().unset("SHELVORA_TELEMETRY");

    auto on = h.run({"telemetry", "on"});
    EXPECT_EQ(on.exitCode, 0);
    EXPECT_EQ(on.err, std::string("telemetry enabled (currently inactive: ") + kDevReason + ")\n");
    EXPECT_EQ(h.readConfig(), "version: 1\ncurrent-context: \"\"\ncontexts: {}\ntelemetry: true\n");

    // Even the value `0` counts as set here.
    h.env().set("DO_NOT_TRACK", "0");
    auto tracked = h.run({"telemetry", "on", "-o", "json"});
    EXPECT_EQ(tracked.out, "{\n  \"enabled\": false,\n  \"reason\": \"DO_NOT_TRACK is set\"\n}\n");
    // JSON mode puts the outcome on stdout and drops the stderr confirmation.
    EXPECT_EQ(tracked.err, "");
    EXPECT_EQ(h.run({"telemetry", "on"}).err,
              "telemetry enabled (currently inactive: DO_NOT_TRACK is set)\n");
}

TEST(TelemetryCommands, TheChoiceKeepsTheRestOfTheFile) {
    CommandHarness h;
    ASSERT_EQ(h.run({"context", "set", "prod", "--host", "h.example"}).exitCode, 0);
    ASSERT_EQ(h.run({"telemetry", "off"}).exitCode, 0);
    // The choice is added beside the existing context, and `current-context` keeps its value.
    EXPECT_EQ(h.readConfig(),
              "version: 1\n"
              "current-context: prod\n"
              "contexts:\n"
              "    prod:\n"
              "        host: h.example\n"
              "telemetry: false\n");
}

TEST(TelemetryCommands, TheGroupExplainsItselfAndRejectsStrayWords) {
    CommandHarness h;
    auto help = h.run({"telemetry"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_THAT(help.out,
                HasSubstr("Anonymous usage telemetry (cli#40): command name, CLI version, "
                          "duration,\nerror class, HTTP status, tenant API host — never "
                          "arguments, queries, IDs,\nbodies, or credentials. See the README "
                          "section \"Telemetry\"."));
    // The trailing space matters: a bare `on` would already match inside `duration` in the help
    // text.
    for (const char* sub : {"status ", "on ", "off "})
        EXPECT_THAT(help.out, HasSubstr(sub));

    auto typo = h.run({"telemetry", "stauts"});
    EXPECT_EQ(typo.exitCode, 2);
    EXPECT_EQ(typo.err,
              "shelvora: unknown command \"stauts\" for \"shelvora telemetry\"\n\n"
              "Did you mean this?\n\tstatus\n");

    // A surplus argument exits with 1, where an unknown subcommand exits with 2. The config is
    // still empty afterwards, so the argument is rejected before the choice is stored.
    auto extra = h.run({"telemetry", "off", "now"});
    EXPECT_EQ(extra.exitCode, 1);
    EXPECT_EQ(h.readConfig(), "");
}

}  // namespace
}  // namespace shelvora::testing
