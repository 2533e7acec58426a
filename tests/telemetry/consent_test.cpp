#include "telemetry/consent.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <stdlib.h>

namespace shelvora::telemetry {
namespace {

const ExportSettings kDev{"", ""};
const ExportSettings kRelease{"00000000-0000-4000-8000-000000000000",
                              "https://collector.test/v1/traces"};

TEST(Truthy, AcceptsOnlyTheFourYesWords) {
    for (const char* yes : {"1", "on", "yes", "true", " Yes ", "TRUE", "\tOn\n"})
        EXPECT_TRUE(truthy(yes)) << yes;
    for (const char* no : {"", "0", "off", "no", "false", "y", "enabled", "2", "o n"})
        EXPECT_FALSE(truthy(no)) << no;
}

TEST(Decide, TheFirstRuleThatAppliesGivesTheAnswer) {
    const core::Error unreadable("read config: permission denied");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        std::optional<bool> stored;
        bool readFailed;
        const ExportSettings& build;
        bool enabled;
        std::string reason;
    };
    const std::vector<std::string> list{"shelvora", "publications", "list"};
    const Case cases[] = {
        {"completion script",
         {"shelvora", "completion", "bash"},
         {{"SHELVORA_TELEMETRY", "on"}},
         true,
         false,
         kRelease,
         false,
         "completion invocation"},
        {"completion entry",
         {"shelvora", "__complete", "pub"},
         {},
         {},
         false,
         kRelease,
         false,
         "completion invocation"},
        {"completion entry without descriptions",
         {"shelvora", "__completeNoDesc"},
         {},
         {},
         false,
         kRelease,
         false,
         "completion invocation"},
        {"completion behind a global flag is a normal run",
         {"shelvora", "-o", "completion"},
         {},
         {},
         false,
         kRelease,
         true,
         "enabled (release build); `shelvora telemetry off` disables"},
        {"DO_NOT_TRACK=0 still counts",
         list,
         {{"DO_NOT_TRACK", "0"}, {"SHELVORA_TELEMETRY", "on"}},
         {},
         false,
         kDev,
         false,
         "DO_NOT_TRACK is set"},
        {"DO_NOT_TRACK empty does not",
         list,
         {{"DO_NOT_TRACK", ""}},
         {},
         false,
         kRelease,
         true,
         "enabled (release build); `shelvora telemetry off` disables"},
        {"disabled with spaces and capitals",
         list,
         {{"SHELVORA_TELEMETRY_DISABLED", " Yes "}},
         {},
         false,
         kRelease,
         false,
         "SHELVORA_TELEMETRY_DISABLED is set"},
        {"disabled=0 has no effect",
         list,
         {{"SHELVORA_TELEMETRY_DISABLED", "0"}},
         {},
         false,
         kRelease,
         true,
         "enabled (release build); `shelvora telemetry off` disables"},
        {"SHELVORA_TELEMETRY=Off names the value lower-cased",
         list,
         {{"SHELVORA_TELEMETRY", " Off "}},
         true,
         false,
         kRelease,
         false,
         "SHELVORA_TELEMETRY=off"},
        {"SHELVORA_TELEMETRY=0",
         list,
         {{"SHELVORA_TELEMETRY", "0"}},
         {},
         false,
         kRelease,
         false,
         "SHELVORA_TELEMETRY=0"},
        {"unreadable config fails closed",
         list,
         {{"SHELVORA_TELEMETRY", "on"}},
         {},
         true,
         kRelease,
         false,
         "config unreadable (telemetry fails closed)"},
        {"stored false",
         list,
         {{"SHELVORA_TELEMETRY", "on"}},
         false,
         false,
         kRelease,
         false,
         "disabled in config; `shelvora telemetry on` re-enables"},
        {"release build, no choice",
         list,
         {},
         {},
         false,
         kRelease,
         true,
         "enabled (release build); `shelvora telemetry off` disables"},
        {"release build ignores SHELVORA_TELEMETRY=on",
         list,
         {{"SHELVORA_TELEMETRY", "on"}},
         true,
         false,
         kRelease,
         true,
         "enabled (release build); `shelvora telemetry off` disables"},
        {"dev build forced on",
         list,
         {{"SHELVORA_TELEMETRY", "YES"}},
         {},
         false,
         kDev,
         true,
         "forced by SHELVORA_TELEMETRY=on (dev build)"},
        {"dev build, stored true is not enough",
         list,
         {},
         true,
         false,
         kDev,
         false,
         "dev build without embedded key (SHELVORA_TELEMETRY=on forces)"},
        {"program name alone",
         {"shelvora"},
         {},
         {},
         false,
         kDev,
         false,
         "dev build without embedded key (SHELVORA_TELEMETRY=on forces)"},
    };
    for (const auto& c : cases) {
        core::MapEnv env;
        for (const auto& [k, v] : c.env)
            env.set(k, v);
        auto d = Decide(c.args, env, c.stored, c.readFailed ? &unreadable : nullptr, c.build);
        EXPECT_EQ(d.enabled, c.enabled) << c.name;
        EXPECT_EQ(d.reason, c.reason) << c.name;
    }
}

TEST(Decide, CommandsReportTheStoredChoiceAndTheirTexts) {
    auto home = std::filesystem::temp_directory_path() / "shelvora-consent-XXXXXX";
    std::string dir = home.string();
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    core::MapEnv env;
    env.set("XDG_CONFIG_HOME", dir);
    config::Store store(env);

    auto inactive = DecideForCommand(env, store, kDev);
    EXPECT_EQ(EnabledText(inactive),
              "telemetry enabled (currently inactive: dev build without embedded key "
              "(SHELVORA_TELEMETRY=on forces))");
    EXPECT_EQ(
        StatusLine(inactive),
        "telemetry: disabled — dev build without embedded key (SHELVORA_TELEMETRY=on forces)");

    ASSERT_TRUE(store.SetTelemetry(false));
    auto off = DecideForCommand(env, store, kRelease);
    EXPECT_EQ(
        telemetryJSON(off).dump(),
        R"({"enabled":false,"reason":"disabled in config; `shelvora telemetry on` re-enables"})");

    ASSERT_TRUE(store.SetTelemetry(true));
    env.set("DO_NOT_TRACK", "1");
    EXPECT_EQ(EnabledText(DecideForCommand(env, store, kRelease)),
              "telemetry enabled (currently inactive: DO_NOT_TRACK is set)");
    env.unset("DO_NOT_TRACK");
    auto on = DecideForCommand(env, store, kRelease);
    EXPECT_EQ(EnabledText(on), "telemetry enabled");
    EXPECT_EQ(StatusLine(on),
              "telemetry: enabled — enabled (release build); `shelvora telemetry off` disables");

    // A configuration that cannot be read decides "off", never "on".
    std::ofstream(std::filesystem::path(dir) / "shelvora" / "config.yaml") << "version: [\n";
    EXPECT_EQ(DecideForCommand(env, store, kRelease).reason,
              "config unreadable (telemetry fails closed)");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace shelvora::telemetry
