#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apierr/apierr.hpp"
#include "cmd/write_body.hpp"

namespace shelvora::cmd {
namespace {

using ::testing::HasSubstr;

writeSources sources(std::string file, std::vector<std::string> sets, bool edit = false,
                     std::string editor = "") {
    writeSources s;
    s.file = std::move(file);
    s.sets = std::move(sets);
    s.edit = edit;
    s.editor = std::move(editor);
    return s;
}

core::Result<std::string> assemble(const writeSources& sources, const std::string& stdinText = "") {
    std::istringstream in(stdinText);
    return assembleWriteBody({in}, sources, "create");
}

// The path an editor error names, which must still exist.
std::string keptPath(const std::string& text) {
    std::smatch m;
    EXPECT_TRUE(std::regex_search(text, m, std::regex("(/\\S*shelvora-write-\\S*\\.json)")))
        << text;
    return m.size() > 1 ? m[1].str() : "";
}

TEST(AssembleWriteBodyTest, SourcesCombineInOrderAndEncodeSorted) {
    auto body = assemble(sources("-", {"b.c=x=y", "tags[0]=1", "tags[1]=", "a=<&>"}),
                         R"({"z":1.0,"b":null})");
    ASSERT_TRUE(body) << body.error().text();
    EXPECT_EQ(*body, R"({"a":"\u003c\u0026\u003e","b":{"c":"x=y"},"tags":["1",""],"z":1})");

    // A null document stays null on its own; --set entries start it as an empty object.
    EXPECT_EQ(*assemble(sources("-", {}), "null"), "null");
    EXPECT_EQ(*assemble(sources("-", {"a=1"}), "null"), R"({"a":"1"})");
}

TEST(AssembleWriteBodyTest, AbsurdlyDeepPathFailsToEncodeRatherThanCrash) {
    std::string path = "a";
    for (int i = 0; i < 100000; ++i)
        path += "[0]";
    auto body = assemble(sources("", {path + "=x"}));
    ASSERT_FALSE(body);
    EXPECT_EQ(core::As<apierr::UsageError>(body.error()), nullptr);
    EXPECT_EQ(body.error().text(),
              "encode request body: json: exceeded max depth of 10000 nested values");
}

TEST(AssembleWriteBodyTest, EditorGetsItsOptionsAndThenTheFile) {
    // sed stands in for an editor invoked with an option: it rewrites the buffer in place.
    auto body = assemble(sources("", {"name=old"}, true, "sed -i s/old/new/"));
    ASSERT_TRUE(body) << body.error().text();
    EXPECT_EQ(*body, R"({"name":"new"})");
}

TEST(AssembleWriteBodyTest, EditorFailuresKeepTheBuffer) {
    auto failed = assemble(sources("", {"name=keep"}, true, "false"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(core::As<apierr::UsageError>(failed.error()), nullptr);
    EXPECT_TRUE(
        failed.error().text().starts_with("editor exited with an error (your edits are kept at "))
        << failed.error().text();
    EXPECT_TRUE(failed.error().text().ends_with("): exit status 1"));
    auto path = keptPath(failed.error().text());
    ASSERT_TRUE(std::filesystem::exists(path));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream kept(path);
    std::stringstream content;
    content << kept.rdbuf();
    EXPECT_THAT(content.str(), HasSubstr("\"name\": \"keep\""));
    std::filesystem::remove(path);

    auto invalid = assemble(sources("", {}, true, "truncate -s 0"));
    ASSERT_FALSE(invalid);
    EXPECT_TRUE(invalid.error().text().starts_with("edited content is not valid JSON (kept at "))
        << invalid.error().text();
    auto invalidPath = keptPath(invalid.error().text());
    EXPECT_TRUE(std::filesystem::exists(invalidPath));
    std::filesystem::remove(invalidPath);
}

TEST(AssembleWriteBodyTest, EditorSeesTheBodyAsSentAndASuccessfulEditLeavesNoFile) {
    auto dir = std::filesystem::path(::testing::TempDir()) / "editor-log";
    std::filesystem::create_directories(dir);
    auto script = dir / "log-editor.sh";
    auto log = dir / "paths.txt";
    auto seen = dir / "buffer.json";
    std::ofstream(script) << "#!/bin/sh\necho \"$1\" > " << log.string() << "\ncp \"$1\" "
                          << seen.string() << "\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);

    auto body = assemble(sources("-", {}, true, script.string()), R"({"n":12.0,"t":"a<b","e":{}})");
    ASSERT_TRUE(body) << body.error().text();
    EXPECT_EQ(*body, R"({"e":{},"n":12,"t":"a\u003cb"})");
    std::stringstream buffer;
    buffer << std::ifstream(seen).rdbuf();
    EXPECT_EQ(buffer.str(), "{\n  \"e\": {},\n  \"n\": 12,\n  \"t\": \"a\\u003cb\"\n}");
    std::ifstream logged(log);
    std::string path;
    std::getline(logged, path);
    EXPECT_THAT(path, HasSubstr("shelvora-write-"));
    EXPECT_FALSE(std::filesystem::exists(path));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace shelvora::cmd
