/*
 * Tests how version details are put together and printed. Resolution starts from the settings
 * fixed at build time and fills gaps from metadata supplied by a reader function, which lets the
 * tests inject any revision. The result is then checked as text and through the `version` command.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd/build_info.hpp"
#include "harness.hpp"

namespace shelvora::cmd {
namespace {

// Returns a reader that yields fixed metadata. The strings are captured by copy, because the
// lambda outlives the references passed in.
BuildMetadataReader metadata(const std::string& revision, const std::string& time,
                             const std::string& modified) {
    return [=]() -> std::optional<EmbeddedBuildMetadata> {
        return EmbeddedBuildMetadata{revision, time, modified};
    };
}

TEST(ResolveBuildInfo, FillsOnlyWhatTheBuildLeftUnset) {
    struct Case {
        const char* name;
        BuildSettings settings;
        BuildMetadataReader reader;
        std::string version, commit, date;
    };
    const auto dirty = metadata("abc", "2026-11-19T01:05:56Z", "true");
    // The `-dirty` suffix needs the exact text `true` and a revision to attach to: `abc` becomes
    // `abc-dirty`, but an empty revision stays empty. A commit set at build time, such as `fixed`,
    // gets no suffix.
    const Case cases[] = {
        {"nothing recorded", {"0.2.1", "", ""}, [] { return std::nullopt; }, "0.2.1", "", ""},
        {"revision with modified tree",
         {"0.2.1", "", ""},
         dirty,
         "0.2.1",
         "abc-dirty",
         "2026-11-19T01:05:56Z"},
        {"build-time commit never changes", {"0.2.1", "fixed", "d"}, dirty, "0.2.1", "fixed", "d"},
        {"clean tree", {"dev", "", ""}, metadata("abc", "", "false"), "dev", "abc", ""},
        {"modified in capitals does not count",
         {"dev", "", ""},
         metadata("abc", "", "TRUE"),
         "dev",
         "abc",
         ""},
        {"no revision keeps the commit empty",
         {"dev", "", ""},
         metadata("", "", "true"),
         "dev",
         "",
         ""},
    };
    for (const auto& c : cases) {
        auto info = resolveBuildInfo(c.settings, c.reader);
        EXPECT_EQ(info.Version, c.version) << c.name;
        EXPECT_EQ(info.Commit, c.commit) << c.name;
        EXPECT_EQ(info.Date, c.date) << c.name;
    }
}

TEST(ResolveBuildInfo, NamesTheRunningSystem) {
    // A null reader is accepted, and the system name is still filled in. The expected value ties
    // this test to Linux.
    auto info = resolveBuildInfo({"dev", "", ""}, nullptr);
    EXPECT_EQ(info.OS, "linux");
}

TEST(BuildInfoText, FourAlignedLinesWithUnknownForGaps) {
    buildInfo info{"0.2.1", "", "", "12.2.0", "linux", "amd64"};
    // Labels are padded to eight columns, and the text has no final newline.
    EXPECT_EQ(info.String(),
              "shelvora 0.2.1\ncommit: unknown\nbuilt:  unknown\ngcc:    12.2.0 linux/amd64");
}

TEST(VersionCommand, JsonHasSixKeysAndBadFormatFailsAfterResolving) {
    testing::CommandHarness h;
    auto r = h.run({"version", "-o", "json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The ordered parser keeps the keys as printed; the default `nlohmann::json` would sort them
    // and hide a change of order.
    auto j = nlohmann::ordered_json::parse(r.out);
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items())
        keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "commit", "date", "gcc", "os", "arch"}));

    auto text = h.run({"version"});
    // `rfind` with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(text.out.rfind("shelvora ", 0), 0u);
    // Three line breaks come from the four-line text, the fourth is the newline the command adds.
    EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 4);

    auto bad = h.run({"-o", "yaml", "version"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(bad.err, "shelvora: invalid output format \"yaml\": want table or json\n");
}

}  // namespace
}  // namespace shelvora::cmd
