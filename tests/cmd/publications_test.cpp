/*
 * Covers the publication commands: listing and its filters, the detail view, aggregations, removal
 * of related records and the cover upload. Most tests run the command against stubbed answers and
 * then look at the output and the exact requests, while the link and ID helpers are called
 * directly with small JSON values. Publications answer with their records wrapped in an object.
 * Arguments are checked before anything is sent, so the refusal tests end by asserting that no
 * request was made.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/publications.hpp"
#include "cmd/record_fields.hpp"
#include "cmd/record_text.hpp"
#include "resource_fixture.hpp"

namespace shelvora::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using PublicationsCmdTest = ResourceCmdTest;

TEST_F(PublicationsCmdTest, RefusesBadFiltersBeforeAnyRequest) {
    struct Case {
        std::vector<std::string> flags;
        std::string want;
    };
    // Type names are matched with their case, so "book" is refused although "Book" is in the list.
    // The value "me2" shows that both alternatives of the pattern are anchored: a mere prefix
    // match on "me" would let it through. A size of 51 fails only because of the query, as
    // browsing allows up to 100.
    const std::vector<Case> cases = {
        {{"--type", "book"},
         R"(invalid --type "book": want one of Article, Book, Miscellaneous, Patent, Periodical, )"
         R"(Proceedings, Report, Standard, Thesis, Unknown)"},
        {{"--starred-by", "bob"}, R"(invalid --starred-by "bob": must match ^\d+$|^me$)"},
        {{"--starred-by", "me2"}, R"(invalid --starred-by "me2": must match ^\d+$|^me$)"},
        {{"--collection-id", "42"},
         "invalid --collection-id \"42\": must match "
         "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"},
        {{"--assets", "some"}, R"(invalid --assets "some": want one of with, without)"},
        {{"-q", "x", "--page-size", "51"},
         "--page-size must be <= 50 when a query or filter is used (server search limit)"},
        {{"--page-size", "101"}, "--page-size must be <= 100 (server page-size limit)"},
        {{"--all", "--page", "1"}, "--page cannot be combined with --all"},
        {{"--filter", "page=2"},
         R"(--filter "page=2" collides with a paging control; use --page-size/--page instead)"},
        {{"--filter", "doi=x"},
         R"(--filter "doi" collides with a typed flag; use the typed flag instead)"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"publications", "list"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        auto result = run(args);
        EXPECT_EQ(result.exitCode, 2) << c.want;
        EXPECT_EQ(result.err, "shelvora: " + c.want + "\n");
    }
    // Covers all the cases at once, since the requests of the earlier runs are kept.
    EXPECT_TRUE(requests().empty());
}

TEST_F(PublicationsCmdTest, RoutesTypedFiltersToSearchUnderTheCap) {
    struct Case {
        std::vector<std::string> flags;
        std::string target;
    };
    // Several flags have another name on the wire: --fulltext is sent as f and --type as
    // publishable_type. A switch set to false is still a filter and leads to the search route. The
    // sizes 100 for browsing and 50 for searching are the largest allowed and must pass unchanged.
    // The literal "(null)" is a valid year and is sent with its brackets encoded.
    const std::vector<Case> cases = {
        {{}, "/api/v3/publications/all?page=1&per_page=25"},
        {{"--page-size", "100"}, "/api/v3/publications/all?page=1&per_page=100"},
        {{"--fulltext"}, "/api/v3/publications?f=true&page=1&per_page=25"},
        {{"--fulltext=false"}, "/api/v3/publications?f=false&page=1&per_page=25"},
        {{"--type", "Book", "--all"},
         "/api/v3/publications?page=1&per_page=50&publishable_type=Book"},
        {{"--starred-by", "me"}, "/api/v3/publications?page=1&per_page=25&starred_by=me"},
        {{"--starred-by", "17"}, "/api/v3/publications?page=1&per_page=25&starred_by=17"},
        {{"--year", "(null)", "--uniform-title", "T"},
         "/api/v3/publications?page=1&per_page=25&uniform_title=T&year=%28null%29"},
        {{"--collection-id", "0a1b2c3d-0000-4000-8000-00000000abcd"},
         "/api/v3/publications?collection_id=0a1b2c3d-0000-4000-8000-00000000abcd&page=1&per_"
         "page=25"},
        {{"-q", "rust", "--page-size", "50"}, "/api/v3/publications?page=1&per_page=50&query=rust"},
    };
    for (const auto& c : cases) {
        // An empty page with a total of 0 is enough, as only the request is of interest. It also
        // ends the --all case after one page.
        stub->on("GET", c.target).reply(200, R"({"records":[]})", totalHeader(0));
        std::vector<std::string> args = {"publications", "list", "-o", "json"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        auto result = run(args);
        EXPECT_EQ(result.exitCode, 0) << c.target << ": " << result.err;
    }
}

TEST_F(PublicationsCmdTest, ListLinesLeadWithTheAuthorLabel) {
    // The three records have three, one and no authors, which should give "Ada et al.", "Dee" and
    // no name. The data is also untidy on purpose: one journal is a number, one ID is 2.9, and two
    // records lack fields that the first one has. None of this may break the listing.
    stub->on("GET", "/api/v3/publications/all?page=1&per_page=25")
        .reply(200,
               R"({"records":[
                 {"id":1,"title":"Many","authors":[{"name":"Ada"},{"name":"Bo"},{"name":"Cy"}],
                  "publishable_type":"Book","published_on":"2001","journal":7},
                 {"id":2.9,"title":"One","authors":[{"name":"Dee"}]},
                 {"id":3,"title":"None","authors":[],"publishable_type":"Thesis"}]})",
               totalHeader(3));
    auto result = run({"publications", "list"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("Ada et al."));
    EXPECT_THAT(result.out, HasSubstr("Book"));
    EXPECT_THAT(result.out, HasSubstr("2001"));
    EXPECT_THAT(result.out, HasSubstr("Dee"));
    EXPECT_THAT(result.out, Not(HasSubstr("Dee et al.")));
    // An ID is shown by its integer part, so 2.9 must not appear as it came.
    EXPECT_THAT(result.out, Not(HasSubstr("2.9")));
    EXPECT_TRUE(result.out.ends_with("page 1 of 1 (3 total)\n")) << result.out;
}

TEST_F(PublicationsCmdTest, DetailViewFollowsTheProjection) {
    // The answer puts the title before the ID and the authors after the URL, mixed with fields
    // that are not meant to be shown. The view has to follow its own order and drop the rest.
    stub->on("GET", "/api/v3/publications/12")
        .reply(200, R"({"title":"Deep","id":12,"cover_image":{"url":"x"},"repository_id":9,
                        "url":"https://example.org/p/12",
                        "authors":[{"name":"Ada"},{"name":"Bo"}],
                        "categories":[{"name":"ML"},{"name":"AI"}],
                        "organization":{"name":"Lab"},
                        "parent_publication":{"id":4,"title":"Series"}})");
    auto result = run({"publications", "get", "12"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string& out = result.out;
    auto id = out.find("ID");
    auto title = out.find("Title");
    auto url = out.find("example.org/p/12");
    // Authors are joined with a semicolon and categories, further down, with a comma.
    auto authors = out.find("Ada; Bo");
    auto parent = out.find("Parent");
    // The title and the URL need no such check. A failed search gives npos, the largest value, and
    // each of them stands on the left of a comparison below, where npos can never be smaller.
    ASSERT_NE(id, std::string::npos) << out;
    ASSERT_NE(authors, std::string::npos) << out;
    ASSERT_NE(parent, std::string::npos) << out;
    EXPECT_LT(id, title);
    EXPECT_LT(title, url);
    EXPECT_LT(url, authors);
    EXPECT_LT(authors, parent);
    EXPECT_THAT(out, HasSubstr("ML, AI"));
    EXPECT_THAT(out, HasSubstr("Lab"));
    EXPECT_THAT(out, HasSubstr("https://example.org/p/12"));
    EXPECT_THAT(out, HasSubstr("Series"));
    // The hidden fields are looked for under both their raw and their readable names.
    EXPECT_THAT(out, Not(HasSubstr("cover_image")));
    EXPECT_THAT(out, Not(HasSubstr("Cover image")));
    EXPECT_THAT(out, Not(HasSubstr("Repository")));
}

TEST(PublicationLinksTest, IdStringIsTheIntegerPartOrTheText) {
    struct Case {
        std::string json;
        std::string want;
    };
    // Fractions are cut toward zero, so -7.9 becomes "-7", and -0.5 becomes "0" without a minus
    // sign. Strings are returned without quotes, and null gives an empty string.
    const std::vector<Case> cases = {
        {"7", "7"},    {"7.9", "7"},        {"42.0", "42"},   {"-7.9", "-7"},
        {"-0.5", "0"}, {R"("p-7")", "p-7"}, {"true", "true"}, {"null", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cmd::idString(nlohmann::json::parse(c.json)), c.want) << c.json;
    // A default-constructed value is null as well and has to behave like the parsed one.
    EXPECT_EQ(cmd::idString(nlohmann::json()), "");
}

TEST(PublicationLinksTest, WebURLNeedsABaseAndAnID) {
    output::ViewOpts opts;
    // Without a web base there is nothing to link to, even when the ID is known.
    EXPECT_EQ(cmd::publicationWebURL(opts, nlohmann::json{{"id", 5}}), "");
    opts.WebBase = "https://acme.shelvora.app";
    EXPECT_EQ(cmd::publicationWebURL(opts, nlohmann::json{{"id", 5}}),
              "https://acme.shelvora.app/publications/5");
    // A bare value is taken as the ID itself, so callers can pass a record or just its ID. An
    // object without an ID, or null, gives no link.
    EXPECT_EQ(cmd::publicationWebURL(opts, nlohmann::json("7")),
              "https://acme.shelvora.app/publications/7");
    EXPECT_EQ(cmd::publicationWebURL(opts, nlohmann::json{{"title", "x"}}), "");
    EXPECT_EQ(cmd::publicationWebURL(opts, nlohmann::json()), "");

    auto link = cmd::publicationRefLink("publication");
    // The link function is made for a member name and looks up the nested record in the row it is
    // given. The ID of that nested record goes into the address, and its title appears in the
    // label.
    auto spec = link(nlohmann::json{{"publication", {{"id", 3}, {"title", "T"}}}}, opts);
    EXPECT_EQ(spec.URL, "https://acme.shelvora.app/publications/3");
    EXPECT_EQ(spec.Label, spec.Plain);
    EXPECT_THAT(spec.Label, HasSubstr("T"));
}

TEST_F(PublicationsCmdTest, AggregationsShowBucketsAndHonourFilters) {
    // The aggregation type is part of the path, while the publication filter and --type-query
    // travel together as parameters. Unlike the publication listing, a filter does not switch to
    // another route.
    stub->on("GET",
             "/api/v3/publication-aggregations/author?page=1&per_page=25&publishable_type=Book&"
             "type_query=ad")
        .reply(200, R"([{"name":"Ada","doc_count":12},{"name":"Adam","doc_count":3}])",
               totalHeader(2));
    auto result =
        run({"publications", "aggregations", "author", "--type", "Book", "--type-query", "ad"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("Ada"));
    EXPECT_THAT(result.out, HasSubstr("12"));
    // "Ada" is also the start of "Adam". If Adam were printed first, both searches would find the
    // same position and the strict comparison would fail, so this does check the order of the
    // buckets.
    EXPECT_LT(result.out.find("Ada"), result.out.find("Adam"));

    // With --all and no filter the page size rises to 100. Each bucket is printed as one compact
    // line, with its members in the order received.
    stub->on("GET", "/api/v3/publication-aggregations/year?page=1&per_page=100")
        .reply(200, R"([{"name":"2020","doc_count":4}])", totalHeader(1));
    auto json = run({"publications", "aggregations", "year", "--all", "-o", "json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.out, "{\"name\":\"2020\",\"doc_count\":4}\n");
}

TEST_F(PublicationsCmdTest, AggregationTypesAreExactAndLowerCase) {
    auto result = run({"publications", "aggregations", "Author"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err,
              "shelvora: invalid aggregation type \"Author\": want one of author, category, "
              "editor, publishable_type, journal, language, series, year\n");
    EXPECT_TRUE(requests().empty());
}

TEST_F(PublicationsCmdTest, RemoveIdentifierValidatesItsForms) {
    struct Case {
        std::vector<std::string> args;
        std::string want;
    };
    // The first argument is the publication and the second the identifier. An identifier is named
    // either by its ID or by its value, never both, and --type only narrows a value, so it counts
    // as neither form by itself.
    const std::vector<Case> cases = {
        {{"5", "9", "--value", "x"},
         "provide either an <id> argument or --value [--type], not both"},
        {{"5", "9", "--type", "doi"}, "--type only applies with --value"},
        {{"5"}, "provide either an <id> argument or --value [--type]"},
        {{"5", "--type", "doi"}, "provide either an <id> argument or --value [--type]"},
    };
    for (const auto& c : cases) {
        // The --yes flag rules out the confirmation as the reason for the refusal.
        std::vector<std::string> args = {"publications", "remove-identifier", "--yes"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto result = run(args);
        EXPECT_EQ(result.exitCode, 2) << c.want;
        EXPECT_EQ(result.err, "shelvora: " + c.want + "\n");
    }
    EXPECT_TRUE(requests().empty());
}

TEST_F(PublicationsCmdTest, RemoveIdentifierByValueNamesTypeAndValue) {
    // The slash in the value is sent as %2F, so it stays within the parameter, while the message
    // to the user shows the value as it was typed.
    stub->on("DELETE", "/api/v3/publications/5/identifiers?type=doi&value=10.1%2Fx").reply(204);
    auto result = run(
        {"publications", "remove-identifier", "5", "--type", "doi", "--value", "10.1/x", "--yes"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "Removed identifier doi:10.1/x from publication #5\n");

    // Without a type only the value is sent, and an empty --value still counts as given.
    struct Case {
        std::string value;
        std::string target;
    };
    // The second case tells an empty value from an absent one: it must still send "value=" instead
    // of complaining that no identifier was given.
    for (const Case& c : std::vector<Case>{{"X1", "/api/v3/publications/5/identifiers?value=X1"},
                                           {"", "/api/v3/publications/5/identifiers?value="}}) {
        stub->on("DELETE", c.target).reply(204);
        auto json = run(
            {"publications", "remove-identifier", "5", "--value", c.value, "--yes", "-o", "json"});
        ASSERT_EQ(json.exitCode, 0) << json.err;
        // The summary repeats the publication ID as the string from the command line, not as a
        // number, and keeps the type member, empty, when no type was given.
        EXPECT_EQ(nlohmann::json::parse(json.out), (nlohmann::json{{"removed", true},
                                                                   {"publication_id", "5"},
                                                                   {"relation", "identifier"},
                                                                   {"type", ""},
                                                                   {"value", c.value}}));
    }
    // Without --yes the command asks first. The answer "n" must end in "aborted", and an
    // identifier without a type is named by its value alone, with no colon.
    auto prompt =
        run({"publications", "remove-identifier", "5", "--value", "X1"}, withStdin("n\n", true));
    EXPECT_EQ(prompt.err, "Remove identifier X1 from publication 5? [y/N]: aborted\n");
}

TEST_F(PublicationsCmdTest, RemoveAuthorReportsASummary) {
    stub->on("DELETE", "/api/v3/publications/5/authors/8").reply(204);
    auto result = run({"publications", "remove-author", "5", "8", "--yes", "-o", "json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto summary = nlohmann::json::parse(result.out);
    EXPECT_EQ(
        summary,
        (nlohmann::json{
            {"removed", true}, {"publication_id", "5"}, {"relation", "author"}, {"id", "8"}}));

    // Without --yes this run is refused with exit code 2. The count below still covers only the
    // first removal, so nothing was deleted.
    auto refused = run({"publications", "remove-author", "5", "8"});
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
    EXPECT_EQ(requests().size(), 1u);
}

// A cover is removed by changing the publication, not by a DELETE, and the body must hold this one
// member and nothing else.
TEST_F(PublicationsCmdTest, RemoveCoverSendsTheExactBody) {
    stub->on("PATCH", "/api/v3/publications/5").reply(200, R"({"id":5})");
    auto result = run({"publications", "remove-cover", "5", "--yes"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "Removed cover from publication #5\n");
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0].body, R"({"remove_cover":true})");
}

TEST_F(PublicationsCmdTest, UploadCoverRefusesOtherTypesBeforeAnyRequest) {
    // The type is judged by the file name, and the message lists the endings that are accepted.
    auto gif = scratchFile("cover.gif", "GIF89a");
    auto result = run({"publications", "upload-cover", "5", "-f", gif.string()});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err,
              "shelvora: unsupported cover type \"cover.gif\": want .jpg, .jpeg, .png or .webp\n");

    // A .png ending passes the type check, so this error can only come from reading the file. It
    // is still a usage error and has to appear before a presigned address is requested.
    auto missing = run({"publications", "upload-cover", "5", "-f", "/nonexistent/c.png"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(missing.err.starts_with("shelvora: read cover file: ")) << missing.err;
    EXPECT_TRUE(requests().empty());
}

// An upload takes three requests in a fixed order: ask the API for a presigned address, send the
// file there, then attach the stored file to the publication. Each step needs the result of the
// one before.
TEST_F(PublicationsCmdTest, UploadCoverPresignsUploadsAndAttaches) {
    // The ending is in upper case to show that it is recognized in any case; the file name itself
    // is passed on unchanged.
    auto jpg = scratchFile("Front.JPG", "abcde");
    stub->on("GET", "/api/v3/publications/cover/presign?filename=Front.JPG&type=image%2Fjpeg")
        .reply(200, R"({"url":"http://127.0.0.1/store","fields":{"key":"cache/k1"}})");
    stub->on("POST", "/store").reply(204);
    stub->on("PATCH", "/api/v3/publications/5").reply(200, R"({"id":5,"title":"Covered"})");
    auto result = run({"publications", "upload-cover", "5", "-f", jpg.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("Covered"));
    auto seen = requests();
    ASSERT_EQ(seen.size(), 3u);
    // The second request goes to the address that the presign answer gave, which may belong to
    // another host, so it must not carry the API token.
    EXPECT_FALSE(seen[1].headers.has("Authorization"));
    EXPECT_THAT(seen[1].body, HasSubstr("abcde"));
    // The key "cache/k1" from the presign answer is split at the slash into the storage "cache"
    // and the ID "k1". The size of 5 is the length of "abcde", and the MIME type is the one
    // already sent when presigning.
    EXPECT_EQ(seen[2].body, R"({"cover":{"id":"k1","storage":"cache","metadata":{"size":5,)"
                            R"("filename":"Front.JPG","mime_type":"image/jpeg"}}})");
}

}  // namespace
}  // namespace shelvora::testing
