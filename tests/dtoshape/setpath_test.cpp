/*
 * Pins down how --set entries become edits of a JSON body. The parsePath tests compare the whole
 * token list, or the exact error text, with tables of cases. The applySet and applySets tests hand
 * over a body to be edited in place, then look at the resulting JSON or at the returned error.
 * Both tables of refused input also require the error to be a UsageError.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apierr/apierr.hpp"
#include "dtoshape/setpath.hpp"

namespace shelvora::dtoshape {
namespace {

// A member token carries index -1, because 0 is a valid array position and could not mark the
// absence of one.
PathToken key(std::string k) {
    return {.key = std::move(k), .index = -1};
}
PathToken at(std::int64_t i) {
    return {.key = "", .index = i};
}

bool isUsage(const core::Error& err) {
    return core::As<apierr::UsageError>(err) != nullptr;
}

TEST(ParsePath, ValidPaths) {
    struct Case {
        std::string_view path;
        std::vector<PathToken> want;
    };
    // A sign is accepted as long as the number is not negative: [+2] is 2 and [-0] is 0. A ']'
    // with no '[' before it is ordinary text, a name may follow ']' without a dot, and '=' is no
    // separator at this level.
    const Case cases[] = {
        {"title", {key("title")}},
        {"a.b.c", {key("a"), key("b"), key("c")}},
        {"authors[0].name", {key("authors"), at(0), key("name")}},
        {"a[0]b", {key("a"), at(0), key("b")}},
        {"m[1][12]", {key("m"), at(1), at(12)}},
        {"a[+2]", {key("a"), at(2)}},
        {"a[-0]", {key("a"), at(0)}},
        {"a]b", {key("a]b")}},
        {"x=y", {key("x=y")}},
    };
    for (const auto& c : cases) {
        auto tokens = parsePath(c.path);
        ASSERT_TRUE(tokens) << c.path << ": " << tokens.error().text();
        EXPECT_EQ(*tokens, c.want) << c.path;
    }
}

TEST(ParsePath, InvalidPathsAreUsageErrors) {
    struct Case {
        std::string_view path;
        std::string_view error;
    };
    // A dot at the end is told apart from an empty segment elsewhere. The last index has 20
    // digits, more than the 19 of the largest signed 64-bit value, so it must be refused rather
    // than wrapped or clamped.
    const Case cases[] = {
        {"", "invalid --set: empty key"},
        {".a", R"(invalid --set path ".a": empty path segment)"},
        {"[0]", R"(invalid --set path "[0]": empty path segment)"},
        {"a..b", R"(invalid --set path "a..b": empty path segment)"},
        {"a.[0]", R"(invalid --set path "a.[0]": empty path segment)"},
        {"a.", R"(invalid --set path "a.": trailing '.')"},
        {"a[0].", R"(invalid --set path "a[0].": trailing '.')"},
        {"a[0", R"(invalid --set path "a[0": unterminated '[')"},
        {"a[x]", R"(invalid --set path "a[x]": bad array index "x")"},
        {"a[]", R"(invalid --set path "a[]": bad array index "")"},
        {"a[ 1]", R"(invalid --set path "a[ 1]": bad array index " 1")"},
        {"a[-1]", R"(invalid --set path "a[-1]": bad array index "-1")"},
        {"a[1.5]", R"(invalid --set path "a[1.5]": bad array index "1.5")"},
        {"a[+-1]", R"(invalid --set path "a[+-1]": bad array index "+-1")"},
        {"a[99999999999999999999]",
         R"(invalid --set path "a[99999999999999999999]": bad array index "99999999999999999999")"},
    };
    for (const auto& c : cases) {
        auto tokens = parsePath(c.path);
        ASSERT_FALSE(tokens) << c.path;
        EXPECT_EQ(tokens.error().text(), c.error);
        EXPECT_TRUE(isUsage(tokens.error())) << c.path;
    }
}

// Takes the body by value so callers can pass temporaries; applySets edits that copy. EXPECT is
// used because gtest's ASSERT macros need a function returning void, so after a failure the
// caller's comparison still runs.
nlohmann::json applied(nlohmann::json body, const std::vector<std::string>& entries) {
    auto status = applySets(body, entries);
    EXPECT_TRUE(status) << (status ? "" : status.error().text());
    return body;
}

TEST(ApplySet, BuildsNestedValuesAsTexts) {
    EXPECT_EQ(applied(nlohmann::json::object(), {"tags[0]=a", "tags[1]=b"}).dump(),
              R"({"tags":["a","b"]})");
    EXPECT_EQ(
        applied(nlohmann::json::object(), {"authors[0].name=Ada", "authors[0].orcid=1"}).dump(),
        R"({"authors":[{"name":"Ada","orcid":"1"}]})");
    EXPECT_EQ(applied(nlohmann::json::object(), {"m[0][0]=x"}).dump(), R"({"m":[["x"]]})");
    // The first '=' ends the path: eq=a=b stores a=b under eq, and empty= stores an empty text.
    EXPECT_EQ(applied(nlohmann::json::object(), {"empty=", "eq=a=b", "n=12"}).dump(),
              R"({"empty":"","eq":"a=b","n":"12"})");
    // A null member is replaced by the container the path needs; later entries win.
    EXPECT_EQ(applied(nlohmann::json::parse(R"({"a":null,"t":"x"})"), {"a.b=1", "t=y"}).dump(),
              R"({"a":{"b":"1"},"t":"y"})");
    EXPECT_EQ(applied(nlohmann::json::parse(R"({"tags":["a",null]})"), {"tags[1].k=v"}).dump(),
              R"({"tags":["a",{"k":"v"}]})");
    // A document that was null takes entries as if there had been no document.
    EXPECT_EQ(applied(nullptr, {"title=X"}).dump(), R"({"title":"X"})");
}

TEST(ApplySet, RefusesEntriesItCannotPlace) {
    struct Case {
        const char* body;
        std::string_view entry;
        std::string_view error;
    };
    // Index 1 on a new array is refused since 0 is still free. An empty object or array conflicts
    // too: it is not converted to the other kind.
    const Case cases[] = {
        {"{}", "title", R"(invalid --set "title": want key=value)"},
        {"{}", "=x", "invalid --set: empty key"},
        {"{}", "tags[1]=b",
         R"(invalid --set path "tags[1]": index 1 skips past the end (next free is 0); fill arrays in order or build them via -f)"},
        {R"({"a":"text"})", "a.b=1",
         R"(invalid --set path "a.b": a segment conflicts with an existing non-container value (from -f/stdin or an earlier --set))"},
        {R"({"a":{}})", "a[0]=1",
         R"(invalid --set path "a[0]": a segment conflicts with an existing non-container value (from -f/stdin or an earlier --set))"},
        {R"({"a":[]})", "a.b=1",
         R"(invalid --set path "a.b": a segment conflicts with an existing non-container value (from -f/stdin or an earlier --set))"},
    };
    for (const auto& c : cases) {
        auto body = nlohmann::json::parse(c.body);
        auto status = applySet(body, c.entry);
        ASSERT_FALSE(status) << c.entry;
        EXPECT_EQ(status.error().text(), c.error);
        EXPECT_TRUE(isUsage(status.error())) << c.entry;
    }
}

TEST(ApplySet, FirstFailingEntryEndsTheSequence) {
    nlohmann::json body = nlohmann::json::object();
    // b[3] fails because b has no elements yet, so c must stay absent although its own entry is
    // valid.
    std::vector<std::string> entries{"a=1", "b[3]=2", "c=3"};
    auto status = applySets(body, entries);
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().text().find("index 3 skips past the end (next free is 0)"),
              std::string::npos);
    EXPECT_FALSE(body.contains("c"));
}

// The path has the first a plus 200000 more, hence 200001 nested objects around the text x. The
// depth is found by moving a pointer in a loop, since dump() on the whole body would recurse once
// per level and could itself run out of stack.
TEST(ApplySet, VeryDeepPathsDoNotExhaustTheStack) {
    std::string path = "a";
    for (int i = 0; i < 200000; ++i)
        path += ".a";
    nlohmann::json body = nlohmann::json::object();
    ASSERT_TRUE(applySet(body, path + "=x"));
    const nlohmann::json* node = &body;
    int depth = 0;
    while (node->is_object()) {
        node = &node->at("a");
        ++depth;
    }
    EXPECT_EQ(depth, 200001);
    EXPECT_EQ(*node, "x");
}

}  // namespace
}  // namespace shelvora::dtoshape
