/*
 * Fixes how WriteDetail lays out one JSON object as lines of label and value. The detail helper
 * covers input that must succeed and returns the text; the test for refused input calls
 * WriteDetail directly, because it needs the error and the untouched stream.
 */
#include "output/detail.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace shelvora::output {
namespace {

std::string detail(std::string_view raw, const DetailProjection& projection = {},
                   const ViewOpts& opts = {}) {
    std::ostringstream out;
    auto st = WriteDetail(out, raw, projection, opts);
    EXPECT_TRUE(st) << st.error().text();
    return out.str();
}

// The empty string, array and object and the null get no line. Values start two places after the
// longest label, here at column 7 after Pages.
TEST(WriteDetail, EmptyProjectionShowsNonEmptyKeysSortedWithTitleLabels) {
    const std::string raw =
        R"({"title":"A","pages":12.5,"notes":"","tags":[],"meta":{},"created_at":null,"id":7})";
    EXPECT_EQ(detail(raw),
              "Id     7\n"
              "Pages  12.5\n"
              "Title  A\n");
}

// An ordered key that the record lacks is skipped, and Suppress wins over Order for secret. The
// remaining keys sort by bytes, so Zeta (0x5A) precedes alpha (0x61), and é (0xC3) comes last. An
// array is shown as its number of items.
TEST(WriteDetail, OrderComesFirstThenRemainingKeysInByteOrder) {
    DetailProjection p;
    p.Order = {{"title", "Title"}, {"missing", "Missing"}, {"id", "ID"}, {"secret", "Secret"}};
    p.Suppress = {"secret", "etag"};
    const std::string raw =
        R"({"id":3,"secret":"s","etag":"e","Zeta":true,"alpha":[1,2,3],"title":"Dune","é":1})";
    EXPECT_EQ(detail(raw, p),
              "Title  Dune\n"
              "ID     3\n"
              "Zeta   true\n"
              "Alpha  3 items\n"
              "É      1\n");
}

// Line breaks and tabs turn into spaces and the override is dropped, in labels as well as values.
TEST(WriteDetail, ValuesAndLabelsStayOnOneLineWithoutBidiOverrides) {
    DetailProjection p;
    p.Order = {{"note", "No\nte"}};
    EXPECT_EQ(detail(R"({"note":"line one\nline two \u202eevil\tend"})", p),
              "No te  line one line two evil end\n");
}

TEST(WriteDetail, RenderAndLinkFunctionsReplaceTheCellText) {
    DetailProjection p;
    // An empty result removes the line altogether.
    p.Render["hidden"] = [](const nlohmann::json&) { return std::string(); };
    // The line break returned here still becomes a space, so the output of a render function is
    // cleaned too.
    p.Render["size"] = [](const nlohmann::json& v) { return "size=" + v.dump() + "\n!"; };
    // Receives the whole record, which lets the link text use the id.
    p.Link["url"] = [](const nlohmann::json& record, const ViewOpts&) {
        return LinkSpec{std::string("#").append(record["id"].dump()),
                        record["url"].get<std::string>(), record["url"].get<std::string>()};
    };
    const std::string raw = R"({"id":9,"hidden":"x","size":5,"url":"https://lib.example/p/9"})";
    EXPECT_EQ(detail(raw, p),
              "Id    9\n"
              "Size  size=5 !\n"
              "Url   https://lib.example/p/9\n");
    // Same record and projection: with hyperlinks on, the cell shows #9 linked to the address in
    // place of the address itself.
    ViewOpts links;
    links.Hyperlinks = true;
    EXPECT_EQ(detail(raw, p, links),
              "Id    9\n"
              "Size  size=5 !\n"
              "Url   \x1b]8;;https://lib.example/p/9\x1b\\#9\x1b]8;;\x1b\\\n");
}

// Überschrift has 11 characters but 12 bytes. Padding by characters puts both values at column 13.
TEST(WriteDetail, PadsLabelsByCharactersNotBytes) {
    DetailProjection p;
    p.Order = {{"a", "Überschrift"}, {"b", "B"}};
    EXPECT_EQ(detail(R"({"a":"x","b":"y"})", p),
              "Überschrift  x\n"
              "B            y\n");
}

TEST(WriteDetail, AnEmptyObjectWritesNothing) {
    EXPECT_EQ(detail("{}"), "");
}

// Valid JSON of another type and broken JSON get different messages, and neither may leave partial
// output.
TEST(WriteDetail, RefusesWhatIsNotAnObjectWithoutWriting) {
    const std::pair<std::string, std::string> cases[] = {
        {"[1]", "render detail: cannot decode array as an object"},
        {"null", "render detail: cannot decode null as an object"},
        {"{\"a\":", "render detail: unexpected end of JSON input"},
        {"{\"a\" 1}", "render detail: invalid character '1' after object key"},
    };
    for (const auto& [raw, want] : cases) {
        std::ostringstream out;
        auto st = WriteDetail(out, raw, {}, {});
        ASSERT_FALSE(st) << raw;
        EXPECT_EQ(st.error().text(), want);
        EXPECT_EQ(out.str(), "");
    }
}

TEST(WriteDetail, ReadsWhatIsNoCharacterAsReplacementCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"{\"t\":\"a\xff\"}", "T  a\xef\xbf\xbd\n"},
        {R"({"t":"a\ud800b"})",
         "T  a\xef\xbf\xbd"
         "b\n"},
        {R"({"t":"\udc00\ud800"})", "T  \xef\xbf\xbd\xef\xbf\xbd\n"},
        {R"({"t":"\ud800\u0041"})",
         "T  \xef\xbf\xbd"
         "A\n"},
        {R"({"t":"\ud800\ud83d\ude00"})", "T  \xef\xbf\xbd\xf0\x9f\x98\x80\n"},
        {R"({"\udbff":1,"u":"\\ud800"})", "U  \\ud800\n\xef\xbf\xbd  1\n"},
    };
    for (const auto& [raw, want] : cases)
        EXPECT_EQ(detail(raw), want) << raw;
}

}  // namespace
}  // namespace shelvora::output
