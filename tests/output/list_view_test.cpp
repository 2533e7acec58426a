/*
 * Drives a ListView with raw JSON records and compares the text it writes, escape sequences
 * included. WritePage parses each record, picks its fields through the callbacks of a
 * ListProjection and lays them out as a numbered block; Finish then adds the footer from the
 * number of records written. The view keeps its state between pages, which is how a blank line
 * also lands between blocks of different pages. It writes to the caller's stream, so that stream
 * must outlive it.
 */
#include "output/list_view.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "output/footer_fixture.hpp"

namespace shelvora::output {
namespace {

using testing::footerOf;

// A missing member and a value that is not a string both come back empty, which the view shows as
// "(untitled)" or leaves out of the meta line.
std::string textOf(const nlohmann::json& record, const char* key) {
    auto it = record.find(key);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Strings are returned as they are and other kinds through dump, so 2 and "2" both give the prefix
// #2; dumping a string would add its quotes.
std::string idOf(const nlohmann::json& record) {
    auto it = record.find("id");
    if (it == record.end())
        return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}

ListProjection books() {
    ListProjection p;
    p.Singular = "publication";
    p.Plural = "publications";
    p.ID = idOf;
    p.Title = [](const nlohmann::json& r) { return textOf(r, "title"); };
    p.Meta = [](const nlohmann::json& r) {
        return std::vector<std::string>{textOf(r, "author"), textOf(r, "type")};
    };
    // An empty base gives an empty link, which the view treats as no link even when Hyperlinks is
    // on.
    p.URL = [](const nlohmann::json& r, const ViewOpts& opts) {
        return opts.WebBase.empty() ? std::string() : opts.WebBase + "/p/" + idOf(r);
    };
    return p;
}

// Color, Hyperlinks and WebBase keep their defaults; the plain expectations below need those to
// produce no escape sequences.
ViewOpts plain(int width = 80) {
    ViewOpts opts;
    opts.Width = width;
    return opts;
}

// Runs a whole listing: the pages in order, then the footer. It uses EXPECT because the fatal
// ASSERT macros only compile in functions that return void.
std::string render(const std::vector<std::vector<std::string>>& pages, const ViewOpts& opts,
                   const ListFooter& footer = footerOf("all browse")) {
    std::ostringstream out;
    auto view = NewListView(out, opts, books());
    for (const auto& page : pages) {
        auto st = view->WritePage(page);
        EXPECT_TRUE(st) << st.error().text();
    }
    auto st = view->Finish(footer);
    EXPECT_TRUE(st) << st.error().text();
    return out.str();
}

TEST(ListView, NumbersBlocksAcrossPagesWithOneBlankLineBetweenThem) {
    // The second author is a single space, so that meta line holds only the type; the third record
    // has neither field and gets no meta line at all.
    const std::vector<std::vector<std::string>> pages = {
        {R"({"id":1,"title":"Dune","author":"Frank Herbert","type":"book"})",
         R"({"id":"2","title":"The Left Hand of Darkness","author":" ","type":"book"})"},
        {R"({"id":3,"title":""})"},
    };
    EXPECT_EQ(render(pages, plain()),
              "#1  Dune\n"
              "    Frank Herbert · book\n"
              "\n"
              "#2  The Left Hand of Darkness\n"
              "    book\n"
              "\n"
              "#3  (untitled)\n"
              "3 publications\n");
}

TEST(ListView, WrapsTitlesInCharactersAndIndentsUnderThePrefix) {
    // Prefix "#12345  " is 8 wide: the title gets 22 characters at width 30. Counting bytes
    // instead would break the first line after "wörds".
    const std::string raw =
        R"({"id":12345,"title":"Ünïcödé wörds wrap across narrow terminal lines","type":"essay"})";
    // "Ünïcödé wörds wrap" is 18 characters and " across" would make it 25, so it breaks there.
    // "across narrow terminal" fills the 22 exactly.
    EXPECT_EQ(render({{raw}}, plain(30)),
              "#12345  Ünïcödé wörds wrap\n"
              "        across narrow terminal\n"
              "        lines\n"
              "        essay\n"
              "1 publication\n");
}

TEST(ListView, CutsAWordLongerThanTheLineAndKeepsAtLeastTwentyColumns) {
    std::string word;
    for (int i = 0; i < 100; ++i)
        word += "é";
    // Width 80 less the 8 of the prefix leaves 72, so the 100 characters split into 72 and 28.
    std::string first, rest;
    for (int i = 0; i < 72; ++i)
        first += "é";
    for (int i = 0; i < 28; ++i)
        rest += "é";
    EXPECT_EQ(render({{R"({"id":12345,"title":")" + word + R"("})"}}, plain(80)),
              "#12345  " + first + "\n        " + rest + "\n1 publication\n");

    // Width 20 would leave 12 columns; titles and meta still get 20.
    const std::string raw =
        R"({"id":12345,"title":"aaaa bbbb cccc dddd eeee","author":"An Author With A Long Name"})";
    // The title wraps but the meta line is cut: 19 characters plus the ellipsis make 20.
    EXPECT_EQ(render({{raw}}, plain(20)),
              "#12345  aaaa bbbb cccc dddd\n"
              "        eeee\n"
              "        An Author With A Lo…\n"
              "1 publication\n");
}

TEST(ListView, ColourDimsPrefixAndMetaButNotTheTitle) {
    ViewOpts opts = plain();
    opts.Color = true;
    // The two spaces after the id lie inside the dimmed span, while the indent of the meta line
    // lies outside it.
    EXPECT_EQ(render({{R"({"id":1,"title":"Dune","type":"book"})"}}, opts),
              "\x1b[2m#1  \x1b[0mDune\n"
              "    \x1b[2mbook\x1b[0m\n"
              "1 publication\n");
}

TEST(ListView, HyperlinksWrapOnlyTheIdWhenTheProjectionHasAURL) {
    const std::string raw = R"({"id":1,"title":"Dune"})";
    ViewOpts opts = plain();
    opts.Hyperlinks = true;
    opts.WebBase = "https://lib.example";
    // An OSC 8 link opens with its target and closes with an empty one, each part ended by ESC and
    // a backslash. Only "#1" stands between them, so the gap before the title is not part of the
    // link.
    const std::string link = "\x1b]8;;https://lib.example/p/1\x1b\\#1\x1b]8;;\x1b\\";
    EXPECT_EQ(render({{raw}}, opts), link + "  Dune\n1 publication\n");

    opts.Color = true;
    // Dimming goes around the link, not inside it.
    EXPECT_EQ(render({{raw}}, opts), "\x1b[2m" + link + "  \x1b[0mDune\n1 publication\n");

    // No URL for the record, or hyperlinks not allowed: the plain prefix.
    opts = plain();
    opts.Hyperlinks = true;
    EXPECT_EQ(render({{raw}}, opts), "#1  Dune\n1 publication\n");
    opts.Hyperlinks = false;
    opts.WebBase = "https://lib.example";
    EXPECT_EQ(render({{raw}}, opts), "#1  Dune\n1 publication\n");
}

TEST(ListView, ServerTextCannotSteerTheTerminal) {
    const std::string raw =
        R"({"id":"\u001b[31m7","title":"Evil\u202e title\u0007\nnext\u2066","type":"bo\u009bok\r"})";
    // Only the ESC byte goes, so "[31m" stays as visible text. The prefix is measured after
    // cleaning: "#[31m7" and two spaces make 8, hence the indent. The carriage return in the type
    // becomes the trailing space after "book".
    EXPECT_EQ(render({{raw}}, plain()),
              "#[31m7  Evil title next\n"
              "        book \n"
              "1 publication\n");

    // A link target smuggling an escape is cleaned before it reaches the OSC 8 sequence.
    ListProjection p = books();
    p.URL = [](const nlohmann::json&, const ViewOpts&) {
        return std::string("https://lib.example/\x1b]8;;x\x07p");
    };
    ViewOpts opts = plain();
    opts.Hyperlinks = true;
    std::ostringstream out;
    ListView view(out, opts, p);
    const std::vector<std::string> page = {R"({"id":1,"title":"Dune"})"};
    ASSERT_TRUE(view.WritePage(page));
    // ESC and BEL are dropped, leaving "]8;;xp" as ordinary characters of the target; left in,
    // they could end the link sequence early. Without a call to Finish there is no footer.
    EXPECT_EQ(out.str(), "\x1b]8;;https://lib.example/]8;;xp\x1b\\#1\x1b]8;;\x1b\\  Dune\n");
}

TEST(ListView, MissingProjectionFunctionsShowAnUntitledBlock) {
    std::ostringstream out;
    // With no callbacks the id is empty, leaving a bare "#", and the empty nouns fall back to
    // "record".
    ListView view(out, plain(), ListProjection{});
    const std::vector<std::string> page = {R"({"id":1})"};
    ASSERT_TRUE(view.WritePage(page));
    ASSERT_TRUE(view.Finish(footerOf("all browse")));
    EXPECT_EQ(out.str(), "#  (untitled)\n1 record\n");
}

TEST(ListView, ARecordThatIsNotAnObjectStopsThePageAfterEarlierRecords) {
    std::ostringstream out;
    auto view = NewListView(out, plain(), books());
    const std::vector<std::string> page = {R"({"id":1,"title":"Dune"})", "[1,2]",
                                           R"({"id":3,"title":"Never shown"})"};
    auto st = view->WritePage(page);
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().text().starts_with("render list row: ")) << st.error().text();
    // Records are rendered one at a time, so Dune is already on the stream when the array fails,
    // and the third record is not reached. written() leaves the failed one out.
    EXPECT_EQ(out.str(), "#1  Dune\n");
    EXPECT_EQ(view->written(), 1);

    // The view still accepts a page after a failure; truncated JSON gets the same error prefix as
    // a wrong kind of value.
    st = view->WritePage(std::vector<std::string>{"{\"id\":"});
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().text().starts_with("render list row: ")) << st.error().text();
}

TEST(ListView, InterruptedListingCountsWhatWasShown) {
    // With no pages at all, Finish alone produces the output.
    EXPECT_EQ(render({}, plain(), footerOf("all browse interrupted")),
              "… interrupted (no publications rendered)\n");
    EXPECT_EQ(render({{R"({"id":1,"title":"Dune"})", R"({"id":2,"title":"Emma"})"}}, plain(),
                     footerOf("all browse interrupted")),
              "#1  Dune\n\n#2  Emma\n… interrupted after 2 publications\n");
}

}  // namespace
}  // namespace shelvora::output
