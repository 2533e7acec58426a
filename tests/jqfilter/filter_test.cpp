/*
 * Checks that jq expressions give the same output however the JSON text is cut up, and that errors
 * end as usage errors. filterText follows the filter's life: Compile once, Feed for each piece,
 * Finish once, with the output growing in one string. Two tests drive the objects directly to see
 * what lasts between calls, namely earlier results, half-read records and a failure. FilterStream
 * puts a filter behind an ostream, where a flush hands over the text and a failure shows in the
 * stream's state.
 */
#include "jqfilter/filter.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "apierr/apierr.hpp"
#include "jqfilter/filter_stream.hpp"

namespace shelvora::jqfilter {
namespace {

// Feeds `input` in pieces of `chunk` bytes (0: at once), then ends it.
core::Result<std::string> filterText(std::string_view expression, std::string_view input,
                                     Style style = {}, std::size_t chunk = 0) {
    auto filter = Filter::Compile(expression, style);
    if (!filter)
        return core::Fail(filter.error());
    std::string out;
    // A step longer than the input makes the loop run once, and substr stops at the end of the
    // text. With empty input the loop is skipped and only Finish runs.
    if (chunk == 0)
        chunk = input.size() + 1;
    for (std::size_t at = 0; at < input.size(); at += chunk) {
        if (auto fed = (*filter)->Feed(input.substr(at, chunk), out); !fed)
            return core::Fail(fed.error());
    }
    // Input that stops in the middle of a value can be recognised only here, because Feed has to
    // allow for more text to come.
    if (auto finished = (*filter)->Finish(out); !finished)
        return core::Fail(finished.error());
    return out;
}

// The records cover the awkward values: an escaped newline inside a title, a null title and an
// empty tag list. The escaped newline belongs to the string, the real ones separate the records.
constexpr std::string_view kRecords =
    "{\"id\":1,\"title\":\"Graphs\",\"tags\":[\"math\",\"cs\"]}\n"
    "{\"id\":2,\"title\":\"Line one\\nline two\",\"tags\":[]}\n"
    "{\"id\":3,\"title\":null,\"tags\":[\"x\"]}\n";

struct filterCase {
    const char* name;
    std::string_view expression;
    std::string_view input;
    std::string_view want;
};

TEST(FilterTest, ResultsPrintOnePerLineWithStringsRaw) {
    const filterCase cases[] = {
        {"identity keeps each record on one line", ".", "{\"a\": [1, 2]}\n", "{\"a\":[1,2]}\n"},
        {"strings print raw, one per record", ".title", kRecords,
         "Graphs\nLine one\nline two\nnull\n"},
        {"numbers", ".id", kRecords, "1\n2\n3\n"},
        {"several results per record", ".tags[]", kRecords, "math\ncs\nx\n"},
        {"no result for a record", "select(.id == 2) | .id", kRecords, "2\n"},
        {"objects built from records", "{id, n: (.tags | length)}", kRecords,
         "{\"id\":1,\"n\":2}\n{\"id\":2,\"n\":0}\n{\"id\":3,\"n\":1}\n"},
        {"an indented document is one input", ".b.c",
         "{\n  \"a\": 1,\n  \"b\": {\n    \"c\": true\n  }\n}\n", "true\n"},
        {"strings inside JSON results keep their quotes", "[.title]", "{\"title\":\"Graphs\"}",
         "[\"Graphs\"]\n"},
        {"unicode passes through", ".t", "{\"t\":\"Gödel \\u00e9\"}", "Gödel é\n"},
        {"empty input, no output", ".", "", ""},
    };
    for (const auto& c : cases) {
        // Pieces of one byte cut through tokens, escapes and the two bytes of "ö". Pieces of seven
        // put the cuts at varying places within the records.
        for (std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
            auto got = filterText(c.expression, c.input, {}, chunk);
            ASSERT_TRUE(got) << c.name << ": " << got.error().text();
            EXPECT_EQ(*got, c.want) << c.name << " (chunk " << chunk << ")";
        }
    }
}

TEST(FilterTest, IndentedStyleIndentsLikeJq) {
    auto got = filterText("{a: .id}", "{\"id\":1}", {.indent = true});
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, "{\n  \"a\": 1\n}\n");
}

TEST(FilterTest, TerminalResultsCannotSteerTheTerminal) {
    // ESC inside a raw string would start an escape sequence; U+202E reorders what follows.
    std::string_view input = "{\"t\":\"red\\u001b[31m\\u202e\\u0085x\\nnext\"}";
    auto raw = filterText(".t", input, {.terminal = true});
    ASSERT_TRUE(raw) << raw.error().text();
    // Without the ESC the rest of the sequence, "[31m", is ordinary text. The newline is kept, so
    // a raw string can still span lines.
    EXPECT_EQ(*raw, "red[31m x\nnext\n");
    auto json = filterText("[.t]", input, {.terminal = true});
    ASSERT_TRUE(json) << json.error().text();
    EXPECT_EQ(*json, "[\"red\\u001b[31m\\u202e\\u0085x\\nnext\"]\n");
    // A program reading a pipe gets the bytes as they are.
    auto piped = filterText(".t", input);
    ASSERT_TRUE(piped) << piped.error().text();
    EXPECT_EQ(*piped, "red\x1b[31m\u202e\u0085x\nnext\n");
}

TEST(FilterTest, ErrorsAreUsageErrorsInJqsWords) {
    struct errorCase {
        const char* name;
        std::string_view expression;
        std::string_view input;
        std::string_view wantText;
    };
    // The first two cases are faults in the expression, the others arise from running it on the
    // input. The last one is cut off inside an array.
    const errorCase cases[] = {
        {"syntax", ".ti tle", "{}", "syntax error"},
        {"unknown function", "nosuchfunction(1)", "{}", "nosuchfunction/1 is not defined"},
        {"runtime", ".[0]", "{\"a\":1}", "jq: error: Cannot index object with number"},
        {"raised error", "error(\"boom\")", "{}", "jq: error: boom"},
        {"input not JSON", ".", "Publications: 3\n", "the command's output is not JSON"},
        {"input cut off", ".", "{\"a\": [1, 2", "the command's output is not JSON: Unfinished"},
    };
    for (const auto& c : cases) {
        auto got = filterText(c.expression, c.input);
        ASSERT_FALSE(got) << c.name;
        EXPECT_NE(got.error().text().find(c.wantText), std::string::npos)
            << c.name << ": " << got.error().text();
        // ExitCode takes a Status, so the error is wrapped again. Bad input gives the same exit
        // code as a bad expression.
        EXPECT_EQ(apierr::ExitCode(core::Status(core::Fail(got.error()))), 2) << c.name;
    }
}

TEST(FilterTest, ResultsBeforeAnErrorAreKeptAndTheErrorSticks) {
    auto filter = Filter::Compile(".a | ascii_downcase", {});
    ASSERT_TRUE(filter) << filter.error().text();
    std::string out;
    // One call carries three records. The first yields "x", the second fails because a number
    // cannot be lowercased, and the third is not processed.
    auto fed = (*filter)->Feed("{\"a\":\"X\"}\n{\"a\":1}\n{\"a\":\"Y\"}\n", out);
    ASSERT_FALSE(fed);
    EXPECT_EQ(out, "x\n");
    // This record would be fine by itself. It is refused because of the earlier failure, and the
    // output stays as it was.
    EXPECT_FALSE((*filter)->Feed("{\"a\":\"Z\"}\n", out));
    EXPECT_FALSE((*filter)->Finish(out));
    EXPECT_EQ(out, "x\n");
}

TEST(FilterStreamTest, FiltersEachFlushedPageAndStopsOnAFailure) {
    std::ostringstream sink;
    auto filter = Filter::Compile(".id", {});
    ASSERT_TRUE(filter) << filter.error().text();
    // The stream takes over the filter but writes to a sink that it does not own, so the sink is
    // declared first and outlives it.
    FilterStream stream(std::move(*filter), sink);
    stream << "{\"id\":1}\n{\"id\":2}\n" << std::flush;
    EXPECT_EQ(sink.str(), "1\n2\n");  // passed on before the end of the run
    // The flush ends in the middle of a record. The complete record is printed at once, and the
    // half waits in the filter until "4}" arrives with the next flush.
    stream << "{\"id\":3}\n{\"id\":" << std::flush;
    EXPECT_EQ(sink.str(), "1\n2\n3\n");
    stream << "4}\n" << std::flush;
    ASSERT_TRUE(stream.Finish());
    EXPECT_EQ(sink.str(), "1\n2\n3\n4\n");

    std::ostringstream broken;
    auto strict = Filter::Compile(".id + 1", {});
    ASSERT_TRUE(strict) << strict.error().text();
    FilterStream failing(std::move(*strict), broken);
    failing << "{\"id\":1}\n{\"id\":\"x\"}\n" << std::flush;
    EXPECT_FALSE(failing.good());  // the command sees its write fail
    // An ostream can only say that it failed, so the reason is kept separately in Failure.
    ASSERT_TRUE(failing.Failure().has_value());
    EXPECT_NE(failing.Failure()->text().find("cannot be added"), std::string::npos)
        << failing.Failure()->text();
    // The first record gives 1 + 1 = 2, which had reached the sink before the second one failed.
    EXPECT_EQ(broken.str(), "2\n");
    // Finish reports the failure as well, so a caller that overlooked the stream's state still
    // learns of it.
    EXPECT_FALSE(failing.Finish());
}

}  // namespace
}  // namespace shelvora::jqfilter
