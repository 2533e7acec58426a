/*
 * Runs the command-line program with --jq and compares what it prints, one output line per filter
 * result. The first test takes its expectation from the program's own JSON listing, while the
 * other two walk tables of argument lists with the wanted output or error text. A filter that
 * works must end with exit code 0 and exact standard output; a refused one ends with exit code 2,
 * a message on standard error and nothing on standard output.
 */
#include <gmock/gmock.h>

#include <sstream>

#include "e2e_catalogue/catalogue_fixture.hpp"

namespace shelvora::testing {
namespace {

using ::testing::HasSubstr;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A closing newline adds no empty entry: "2\n3\n" gives two lines, while an empty line in the
    // middle is kept.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Every record of the walk is filtered on its own, and a title prints as the text it is.
TEST_F(CatalogueE2E, JqPrintsOneTitlePerRecordOfTheWholeCatalogue) {
    auto records = shelvora({"publications", "list", "--all", "-o", "json"});
    ASSERT_EQ(records.exitCode, 0) << records.err;
    std::vector<std::string> titles;
    for (const auto& line : Lines(records.out)) {
        auto title = nlohmann::json::parse(line).at("title");
        // A string title is expected without quotes; anything else is expected as its JSON text,
        // so a null title becomes the line "null".
        titles.push_back(title.is_string() ? title.get<std::string>() : title.dump());
    }
    // Without the fixed count, two listings cut short in the same way would still compare equal.
    ASSERT_EQ(titles.size(), 1200u);

    auto filtered = shelvora({"publications", "list", "--all", "--jq", ".title"});
    ASSERT_EQ(filtered.exitCode, 0) << filtered.err;
    EXPECT_EQ(Lines(filtered.out), titles);
}

TEST_F(CatalogueE2E, JqFiltersSingleResultsAndImpliesJson) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // In the last case the page holds ids 1 to 3; select yields nothing for id 1, so that record
    // prints no line at all.
    const std::vector<Case> cases = {
        {{"publications", "get", "6", "--jq", ".id"}, "6\n"},
        {{"publications", "get", "6", "--jq", "{id}"}, "{\"id\":6}\n"},
        // A context's stored output and -o json both give way to the filter.
        {{"publications", "get", "6", "-o", "json", "--jq", ".id | tostring"}, "6\n"},
        {{"context", "current", "--jq", "has(\"host\")"}, "true\n"},
        {{"publications", "list", "--page-size", "3", "--jq", "select(.id > 1) | .id"}, "2\n3\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        auto r = shelvora(c.args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

TEST_F(CatalogueE2E, JqRefusalsAreUsageErrorsInJqsWords) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The cases fail at different stages (parsing the filter, running it on the record's object,
    // combining the flags), yet must end alike.
    const std::vector<Case> cases = {
        {{"publications", "get", "6", "--jq", ".ti tle"}, "syntax error"},
        {{"publications", "get", "6", "--jq", ".[0]"}, "Cannot index object with number"},
        {{"publications", "get", "6", "-o", "table", "--jq", ".id"}, "cannot be used with -o"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        auto r = shelvora(c.args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.message));
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
}  // namespace shelvora::testing
