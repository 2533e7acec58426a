#include <gtest/gtest.h>

#include "fixture.hpp"

namespace shelvora::config {
namespace {

using LoadTest = ConfigTest;

struct Flag {
    std::string name;
    std::string value;
    bool changed;
};

// A flag set as the command parser would present it.
FlagLookup flagSet(std::vector<Flag> flags) {
    return [flags = std::move(flags)](std::string_view name) -> std::optional<FlagSetting> {
        for (const auto& f : flags) {
            if (f.name == name)
                return FlagSetting{f.value, f.changed};
        }
        return std::nullopt;
    };
}

struct LayerCase {
    const char* name;
    std::map<std::string, std::string> env;
    std::vector<Flag> flags;
    std::string wantHost;
    std::string wantOutput;
};

TEST_F(LoadTest, FileThenEnvironmentThenFlags) {
    writeFile(
        "version: 1\ncurrent-context: prod\ncontexts:\n"
        "  prod:\n    host: h1\n    output: table\n    auth-method: oauth\n");
    const std::vector<LayerCase> cases = {
        {"file only", {}, {}, "h1", "table"},
        {"environment beats file", {{"SHELVORA_OUTPUT", "json"}}, {}, "h1", "json"},
        {"explicit flag beats both",
         {{"SHELVORA_OUTPUT", "json"}},
         {{"output", "table", true}},
         "h1",
         "table"},
        {"empty environment does not hide", {{"SHELVORA_HOST", ""}}, {}, "h1", "table"},
        {"environment host", {{"SHELVORA_HOST", "h9"}}, {}, "h9", "table"},
        {"explicit host flag (login --host)", {}, {{"host", "h2", true}}, "h2", "table"},
        {"default flag does not override", {}, {{"host", "dflt", false}}, "h1", "table"},
        {"explicit empty flag clears", {}, {{"host", "", true}, {"output", "", true}}, "", "table"},
        {"unrelated flags are ignored",
         {},
         {{"server", "x", true}, {"format", "json", true}},
         "h1",
         "table"},
        {"unvalidated output passes", {{"SHELVORA_OUTPUT", "yaml"}}, {}, "h1", "yaml"},
    };
    for (const auto& c : cases) {
        for (const auto& [k, v] : c.env)
            env_.set(k, v);
        FlagLookup flags = flagSet(c.flags);
        auto resolved = store().Load(&flags);
        ASSERT_TRUE(resolved) << c.name << ": " << resolved.error().text();
        EXPECT_EQ(resolved->ContextName, "prod") << c.name;
        EXPECT_EQ(resolved->Host, c.wantHost) << c.name;
        EXPECT_EQ(resolved->Output, c.wantOutput) << c.name;
        EXPECT_EQ(resolved->AuthMethod, "oauth") << c.name;
        for (const auto& [k, v] : c.env)
            env_.unset(k);
    }
}

TEST_F(LoadTest, DefaultFlagsFillOnlyMissingKeys) {
    writeFile("version: 1\ncurrent-context: bare\ncontexts:\n  bare:\n    host: \"\"\n");
    FlagLookup flags = flagSet({{"host", "fallback", false}, {"output", "json", false}});
    auto resolved = store().Load(&flags);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->Host, "fallback");
    EXPECT_EQ(resolved->Output, "json");

    env_.set("SHELVORA_OUTPUT", "table");
    resolved = store().Load(&flags);
    EXPECT_EQ(resolved->Output, "table");

    FlagLookup empty;  // a lookup without a target behaves like no flags at all
    resolved = store().Load(&empty);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->Host, "");
}

TEST_F(LoadTest, CurrentContextMissingFromTheMap) {
    writeFile(
        "version: 1\ncurrent-context: ghost\ncontexts:\n  real:\n    host: h\n"
        "    output: json\n    auth-method: basic\n");
    auto resolved = store().Load(nullptr);
    ASSERT_TRUE(resolved) << resolved.error().text();
    EXPECT_EQ(resolved->ContextName, "ghost");
    EXPECT_EQ(resolved->Host, "");
    EXPECT_EQ(resolved->Output, "table");
    EXPECT_EQ(resolved->AuthMethod, "");
}

}  // namespace
}  // namespace shelvora::config
