#include "config/yaml_codec.hpp"

#include <gtest/gtest.h>

#include "core/text.hpp"

namespace shelvora::config {
namespace {

TEST(EncodeConfig, ExactBytes) {
    Config empty;
    Config full;
    full.CurrentContext = "dev";
    full.Contexts["dev"] = {"dev.example.org", "", ""};
    full.Contexts["Prod"] = {"https://prod.example.com:8443", "json", "oauth"};
    full.Contexts["staging"] = {"", "table", ""};
    full.Telemetry = false;
    Config awkward;
    awkward.Contexts["yes"] = {"on", "", ""};
    awkward.Contexts["123"] = {"127.0.0.1:8080", "", ""};
    awkward.Contexts["a: b"] = {"é ü", "", "basic"};
    awkward.Contexts["null"] = {"x\"y\\z", "", ""};
    awkward.Contexts["tab\there"] = {"line\nbreak", "", ""};
    awkward.Contexts["bidi\u202e"] = {"\x1b[31m", "", ""};
    awkward.Telemetry = true;

    const std::vector<std::pair<Config, std::string>> cases = {
        {empty, "version: 1\ncurrent-context: \"\"\ncontexts: {}\n"},
        {full,
         "version: 1\n"
         "current-context: dev\n"
         "contexts:\n"
         "    Prod:\n"
         "        host: https://prod.example.com:8443\n"
         "        output: json\n"
         "        auth-method: oauth\n"
         "    dev:\n"
         "        host: dev.example.org\n"
         "    staging:\n"
         "        host: \"\"\n"
         "        output: table\n"
         "telemetry: false\n"},
        {awkward,
         "version: 1\n"
         "current-context: \"\"\n"
         "contexts:\n"
         "    \"123\":\n"
         "        host: \"127.0.0.1:8080\"\n"
         "    \"a: b\":\n"
         "        host: é ü\n"
         "        auth-method: basic\n"
         "    \"bidi\\u202E\":\n"
         "        host: \"\\x1B[31m\"\n"
         "    \"null\":\n"
         "        host: \"x\\\"y\\\\z\"\n"
         "    \"tab\\there\":\n"
         "        host: \"line\\nbreak\"\n"
         "    \"yes\":\n"
         "        host: \"on\"\n"
         "telemetry: true\n"},
    };
    for (const auto& [cfg, want] : cases)
        EXPECT_EQ(encodeConfig(cfg), want);
}

TEST(EncodeConfig, AwkwardTextsReadBackIdentically) {
    const std::vector<std::string> texts = {
        "",
        " ",
        "yes",
        "No",
        "ON",
        "off",
        "y",
        "n",
        "true",
        "False",
        "null",
        "Null",
        "~",
        "123",
        "0x1F",
        "1e3",
        "1.5",
        ".inf",
        "-.nan",
        "0o17",
        "12:30",
        "+1",
        "-x",
        "- x",
        "? q",
        ": x",
        "a: b",
        "a:b",
        "x:",
        "#c",
        "a #b",
        "a#b",
        "!tag",
        "&anchor",
        "*alias",
        "%dir",
        "@at",
        "`tick",
        "|",
        ">",
        "'single'",
        "\"double\"",
        "back\\slash",
        "[a]",
        "{b}",
        "a, b",
        "<<",
        " lead",
        "trail ",
        "multi\nline\n",
        "cr\rlf",
        "tab\t",
        "\x01\x7f",
        "\xc2\x85",
        "é ü",
        "日本語",
        "emoji 🎉",
        "\u200e\u202e\u2066",
        "\u2028\u2029",
        "\ufeffbom",
        "\xff\xfe raw",
        "\xc3",
        "trailing backslash\\",
        "---",
        "...",
        std::string("a\0b", 3),
    };
    Config cfg;
    cfg.CurrentContext = "a: b";
    for (std::size_t i = 0; i < texts.size(); ++i)
        cfg.Contexts[texts[i]] = {texts[i], texts[(i + 1) % texts.size()], texts[i]};
    cfg.Contexts[std::string("nul\0inside", 10)] = {"h", "", ""};
    std::string encoded = encodeConfig(cfg);
    auto decoded = decodeConfig(encoded);
    ASSERT_TRUE(decoded) << decoded.error().text() << "\n" << encoded;
    EXPECT_EQ(cfg, *decoded) << encoded;
    for (const auto& text : texts) {
        Config one;
        one.CurrentContext = text;
        one.Contexts[text] = {text, text, text};
        auto back = decodeConfig(encodeConfig(one));
        ASSERT_TRUE(back) << core::Quote(text) << ": " << back.error().text();
        EXPECT_TRUE(one == *back) << core::Quote(text) << "\n" << encodeConfig(one);
    }
}

TEST(DecodeConfig, ReadsWhatItKnowsAndIgnoresTheRest) {
    auto cfg = decodeConfig(
        "# hand edited\n"
        "version: 1\n"
        "current-context: prod\n"
        "colour: purple\n"
        "contexts:\n"
        "  prod:\n"
        "    host: h1\n"
        "    token: secret\n"
        "    auth-method: basic\n"
        "  empty:\n"
        "  numeric:\n"
        "    host: 8080\n"
        "telemetry: no\n");
    ASSERT_TRUE(cfg) << cfg.error().text();
    EXPECT_EQ(cfg->Version, 1);
    EXPECT_EQ(cfg->CurrentContext, "prod");
    EXPECT_EQ(cfg->Contexts.at("prod").Host, "h1");
    EXPECT_EQ(cfg->Contexts.at("prod").AuthMethod, "basic");
    EXPECT_EQ(cfg->Contexts.at("empty").Host, "");
    EXPECT_EQ(cfg->Contexts.at("numeric").Host, "8080");
    EXPECT_EQ(cfg->Telemetry, std::optional<bool>(false));
}

TEST(DecodeConfig, AbsentPartsTakeTheirEmptyForm) {
    const std::vector<std::string> docs = {"", "# only a comment\n", "contexts:\n",
                                           "contexts: ~\nversion: ~\ntelemetry: ~\n"};
    for (const auto& doc : docs) {
        auto cfg = decodeConfig(doc);
        ASSERT_TRUE(cfg) << core::Quote(doc) << ": " << cfg.error().text();
        EXPECT_EQ(cfg->Version, 0) << core::Quote(doc);
        EXPECT_TRUE(cfg->Contexts.empty());
        EXPECT_FALSE(cfg->Telemetry.has_value());
    }
}

TEST(DecodeConfig, WrongTypesAndBrokenYamlFailWithALocation) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"version: one\n", "line 1, column 10: version must be an integer"},
        {"version: 1.5\n", "line 1, column 10: version must be an integer"},
        {"version: 99999999999999999\n", "line 1, column 10: version must be an integer"},
        {"version: [1]\n", "line 1, column 10: version must be an integer"},
        {"- a\n- b\n", "line 1, column 1: the configuration must be a mapping"},
        {"just text\n", "line 1, column 1: the configuration must be a mapping"},
        {"contexts: [a]\n", "line 1, column 11: contexts must be a mapping"},
        {"contexts:\n  prod: h\n", "line 2, column 9: context \"prod\" must be a mapping"},
        {"contexts:\n  prod:\n    host: {a: 1}\n", "line 3, column 11: host must be text"},
        {"current-context: [x]\n", "line 1, column 18: current-context must be text"},
        {"telemetry: maybe\n", "line 1, column 12: telemetry must be true or false"},
        {"contexts: [\n", "line 2, column 1: end of sequence flow not found"},
        {"current-context: a: b\n", "line 1, column 19: illegal map value"},
        {"contexts:\n  - a\n  b: c\n", "line 3, column 3: end of map not found"},
    };
    for (const auto& [doc, want] : cases) {
        auto cfg = decodeConfig(doc);
        ASSERT_FALSE(cfg) << core::Quote(doc);
        EXPECT_EQ(cfg.error().text(), want) << core::Quote(doc);
    }
}

TEST(DecodeConfig, HostileInputFailsCleanly) {
    const std::vector<std::string> docs = {
        std::string(100000, '['),
        std::string(100000, '{'),
        "contexts:\n" + std::string(5000, ' ') + "x: &a [*a]\n",
        "a: *undefined\n",
        std::string("\xff\xfe\x00\x01", 4),
        std::string("version: 1\0garbage", 18),
    };
    for (const auto& doc : docs) {
        // Reaching this line is the point: no crash, no exception, and a failure says something.
        auto cfg = decodeConfig(doc);
        EXPECT_TRUE(cfg || !cfg.error().text().empty());
    }
}

}  // namespace
}  // namespace shelvora::config
