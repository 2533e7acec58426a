/*
 * Checks one page of a listing from HTTP response to records. listPage calls a Getter, turns a
 * failing status into an APIError and hands the body to a ListDecoder, which keeps each record as
 * raw text; the total comes from a header. The ListMethod functions do the same with the decoder
 * of their own endpoint, while PublicationsIndex decodes the publications envelope into typed
 * records. CannedGetter takes the place of the network, so a test can set the status, headers or
 * body error before it makes the call.
 */
#include "pager/list_page.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "apierr/apierr.hpp"
#include "pager/list_methods.hpp"
#include "pager/publications_index.hpp"

namespace shelvora::pager {
namespace {

http::Response okResponse(std::string body) {
    http::Response r;
    r.status = 200;
    r.body = std::move(body);
    return r;
}

// A getter that answers every request with `response` and remembers what was asked.
struct CannedGetter {
    explicit CannedGetter(http::Response r) : response(std::move(r)) {}

    http::Response response;
    std::string path;
    Values query;
    int calls = 0;

    // The lambda holds a pointer to this object, so the CannedGetter must stay alive and in place
    // while the getter is in use. It reads response at call time, so changes made after
    // construction still count.
    Getter getter() {
        return [this](const core::Context&, std::string_view p,
                      const Values& q) -> core::Result<http::Response> {
            ++calls;
            // The view belongs to the caller and may not outlive the call, so the text is copied
            // for later checks.
            path = std::string(p);
            query = q;
            return response;
        };
    }
};

TEST(ListDecoder, BareArrayEndpointsKeepRecordsRawAndNameTheirFailures) {
    // The loop holds these decoders to one contract; in their messages only errorContext differs.
    const std::vector<const ListDecoder*> arrays = {
        &kPublicationAggregationsList, &kAuthoritiesList, &kCollectionsList, &kHardCopiesList,
        &kHardCopyLocationsList,       &kTasksList,       &kUsersList,
    };
    for (const ListDecoder* d : arrays) {
        auto page = d->decode("[{\"id\": 1}, {\"id\":\"x\"}]");
        ASSERT_TRUE(page) << d->errorContext;
        // The space after the colon in the first record survives, so the text has not been parsed
        // and printed again.
        EXPECT_EQ(page->Records.texts(),
                  (std::vector<std::string>{"{\"id\": 1}", "{\"id\":\"x\"}"}));
        EXPECT_FALSE(page->Compact);
        // Spaces between tokens made the first body not Compact. A space inside a string or a
        // newline after the array does not count. A wrong true would matter, since the NDJSON
        // writer copies compact pages without scanning them.
        EXPECT_TRUE(d->decode("[{\"id\":\"a b\"}]\n")->Compact);
        EXPECT_TRUE(d->decode("[]")->Records.empty());
        // A null body is an empty page, not an error.
        EXPECT_TRUE(d->decode("null")->Records.empty());
        // An envelope is refused here, not searched for a list inside it.
        auto err = d->decode("{\"records\":[]}");
        ASSERT_FALSE(err);
        EXPECT_EQ(err.error().text(),
                  std::string(d->errorContext) + ": expected a JSON array, found an object");
    }
    EXPECT_EQ(kUsersList.decode("{}").error().text(),
              "decode users list: expected a JSON array, found an object");
    // Truncated input keeps the parser's own message behind the endpoint's context.
    EXPECT_EQ(kHardCopyLocationsList.decode("[1,").error().text(),
              "decode hard-copy locations list: unexpected end of JSON input");
}

TEST(ListDecoder, PublicationsEnvelope) {
    struct Case {
        std::string body;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        {"{\"meta\":{\"x\":1},\"records\":[{\"id\":\"a\"},{\"id\":\"b\"}]}",
         {"{\"id\":\"a\"}", "{\"id\":\"b\"}"}},
        {"{\"Records\":[1]}", {"1"}},
        {"{\"records\":[]}", {}},
        {"{\"records\":null}", {}},
        {"null", {}},
        {"{\"records\":[1],\"RECORDS\":[2]}", {"2"}},
        // Values held by other members never pass for records.
        {"{\"meta\":{\"ids\":[7,8]},\"records\":[{\"a\":[1,{\"b\":2}]},[3]],\"facets\":[4,5]}",
         {"{\"a\":[1,{\"b\":2}]}", "[3]"}},
        {"{\"rec\\u006Frds\":[\"x\"]}", {"\"x\""}},
        {"{ \"records\" : [ 1 , {} ] }", {"1", "{}"}},
    };
    for (const auto& c : cases) {
        auto page = kPublicationsList.decode(c.body);
        ASSERT_TRUE(page) << c.body << ": " << page.error().text();
        EXPECT_EQ(page->Records.texts(), c.want) << c.body;
    }
    EXPECT_EQ(kPublicationsList.decode("[]").error().text(),
              "decode list response: expected a JSON object, found an array");
    // A page without its records is broken, not empty: it must not end a walk as the last one.
    for (std::string body : {"{}", "{\"other\":[1]}", "{\"meta\":{\"records\":[1]}}"})
        EXPECT_EQ(kPublicationsList.decode(body).error().text(),
                  "decode list response: no member \"records\"")
            << body;
    // A member of the wrong kind is reported by name, unlike one that is absent.
    EXPECT_EQ(kPublicationsList.decode("{\"records\":{}}").error().text(),
              "decode list response: member \"records\": expected a JSON array, found an object");
    // Two valid values come before the wrong bracket, yet the whole page fails and no partial list
    // is returned.
    EXPECT_FALSE(kPublicationsList.decode("{\"records\":[1,2}"));
    EXPECT_FALSE(kPublicationsList.decode("<html>oops</html>"));
}

TEST(ParseTotal, AcceptsOnlyNonNegativeDecimalIntegers) {
    struct Case {
        std::string header;
        std::optional<std::int64_t> want;
    };
    // The whole header has to be the number, so a leading space or a trailing letter refuses it.
    // One sign is allowed: "-0" is 0 but "-3" is refused. The largest 64-bit value still fits, and
    // twenty nines give no value instead of a clamped one.
    const std::vector<Case> cases = {
        {"120", 120},
        {"+7", 7},
        {"0", 0},
        {"-0", 0},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"12x", std::nullopt},
        {"1.5", std::nullopt},
        {" 5", std::nullopt},
        {"+-5", std::nullopt},
        {"-3", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"9223372036854775807", 9223372036854775807},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseTotal(c.header), c.want) << c.header;
    }
}

TEST(ListMethods, EachRecordKindReadsItsOwnBodyShape) {
    // The failure text names the decoder, so a list function wired to another endpoint's decoder
    // would show up here.
    const struct {
        ListMethod list;
        const char* failure;
    } cases[] = {
        {ListPublications, "decode list response: expected a JSON object, found an array"},
        {ListPublicationAggregations,
         "decode publication aggregations: expected a JSON array, found an object"},
        {ListAuthorities, "decode authorities list: expected a JSON array, found an object"},
        {ListCollections, "decode collections list: expected a JSON array, found an object"},
        {ListHardCopies, "decode hard copies list: expected a JSON array, found an object"},
        {ListHardCopyLocations,
         "decode hard-copy locations list: expected a JSON array, found an object"},
        {ListTasks, "decode tasks list: expected a JSON array, found an object"},
        {ListUsers, "decode users list: expected a JSON array, found an object"},
    };
    for (const auto& c : cases) {
        // Only publications come in an envelope, so for them the bare array is the wrong shape and
        // for the others the object is.
        const bool envelope = c.list == ListPublications;
        CannedGetter wrongShape{okResponse(envelope ? "[]" : "{}")};
        // The path is arbitrary, because the function chooses the decoder and the path does not.
        auto refused = c.list(core::Context::Background(), wrongShape.getter(), "/x", {});
        ASSERT_FALSE(refused) << c.failure;
        EXPECT_EQ(refused.error().text(), c.failure);

        CannedGetter right{okResponse(envelope ? R"({"records":[{"id":1}]})" : R"([{"id":1}])")};
        auto page = c.list(core::Context::Background(), right.getter(), "/x", {});
        ASSERT_TRUE(page) << c.failure;
        EXPECT_EQ(page->Records.texts(), std::vector<std::string>{"{\"id\":1}"});
    }
}

TEST(ListPage, DecodesRecordsTotalAndWaitForTheGivenPathAndQuery) {
    CannedGetter api{okResponse("[{\"id\":1}]")};
    // HTTP header names ignore case, so this spelling has to be found like the X-Total used below.
    api.response.headers.set("x-total", "42");
    api.response.serverWait = std::chrono::microseconds(2500);
    const Values query{{"page", {"2"}}, {"per_page", {"1"}}};

    auto page = listPage(core::Context::Background(), api.getter(), "/users", query, kUsersList);

    ASSERT_TRUE(page) << page.error().text();
    EXPECT_EQ(page->Records.texts(), std::vector<std::string>{"{\"id\":1}"});
    // The total describes the whole listing, so 42 stands beside a page of one record.
    EXPECT_EQ(page->Total, 42);
    EXPECT_EQ(page->ServerWait, std::chrono::microseconds(2500));
    EXPECT_EQ(api.path, "/users");
    EXPECT_EQ(api.query, query);
}

TEST(ListPage, MissingOrGarbageTotalIsNoError) {
    // The total is optional information: an absent, non-numeric or negative header leaves it unset
    // and the page still succeeds.
    for (std::optional<std::string> header : {std::optional<std::string>{}, {"lots"}, {"-5"}}) {
        CannedGetter api{okResponse("[]")};
        if (header)
            api.response.headers.set("X-Total", *header);
        auto page = listPage(core::Context::Background(), api.getter(), "/tasks", {}, kTasksList);
        ASSERT_TRUE(page);
        EXPECT_FALSE(page->Total.has_value());
    }
}

TEST(ListPage, NonSuccessBecomesTheAPIError) {
    CannedGetter api{okResponse("{\"error\":{\"code\":\"forbidden\",\"message\":\"nope\"}}")};
    // The body is an object, which kUsersList would refuse with a decode error; the status must be
    // looked at first for the server's own message to come through.
    api.response.status = 403;
    auto page = listPage(core::Context::Background(), api.getter(), "/users", {}, kUsersList);
    ASSERT_FALSE(page);
    const auto* apiErr = core::As<apierr::APIError>(page.error());
    // Stops the test here if no APIError is found, before the pointer is used.
    ASSERT_NE(apiErr, nullptr);
    EXPECT_EQ(apiErr->Status, 403);
    EXPECT_EQ(page.error().text(), "HTTP 403: nope");
}

TEST(ListPage, TransportFailuresPassThroughUnchanged) {
    const core::Error network = apierr::NewNetworkError(core::Error("connection refused"));
    Getter failing = [&](const core::Context&, std::string_view,
                         const Values&) -> core::Result<http::Response> {
        return core::Fail(network);
    };
    auto page = listPage(core::Context::Background(), failing, "/users", {}, kUsersList);
    ASSERT_FALSE(page);
    // sameAs asks for the very same error, so adding context on the way would fail this even if
    // the text still contained the cause.
    EXPECT_TRUE(page.error().sameAs(network));
}

TEST(ListPage, TruncatedBodyIsAReadError) {
    CannedGetter api{okResponse("[{\"id\":1},{\"i")};
    // The cut body is also invalid JSON. The read error has to be reported first, or the user
    // would see a syntax message instead of the lost connection.
    api.response.bodyError = core::Error("connection reset by peer");
    auto page = listPage(core::Context::Background(), api.getter(), "/users", {}, kUsersList);
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().text(), "read list body: connection reset by peer");
}

TEST(ListPage, MalformedBodyCarriesTheEndpointsDecodeText) {
    CannedGetter api{okResponse("{\"records\": 5}")};
    auto page =
        listPage(core::Context::Background(), api.getter(), "/publications", {}, kPublicationsList);
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().text(),
              "decode list response: member \"records\": expected a JSON array, found a number");
}

TEST(PublicationsIndex, DecodesAggregationsAndTypedRecords) {
    // The null name and the null list test the typed decoding: they become an empty string and an
    // empty list under their key, and the unknown member "extra" is ignored.
    CannedGetter api{
        okResponse("{\"meta\":{\"aggregations\":{\"language\":[{\"doc_count\":7,\"name\":\"en\"},"
                   "{\"doc_count\":2,\"name\":null}],\"empty\":null}},"
                   "\"records\":[{\"id\": 3, \"title\": \"T\", \"extra\": 1}]}")};
    auto index = PublicationsIndex(core::Context::Background(), api.getter(), {{"q", {"x"}}});
    ASSERT_TRUE(index) << index.error().text();
    EXPECT_EQ(api.path, "/publications");
    EXPECT_EQ(api.query, (Values{{"q", {"x"}}}));
    // meta, aggregations and records are all optional, so their presence is asserted before they
    // are dereferenced.
    ASSERT_TRUE(index->meta && index->meta->aggregations);
    const auto& language = index->meta->aggregations->at("language");
    ASSERT_EQ(language.size(), 2u);
    EXPECT_EQ(language[0].doc_count, 7);
    EXPECT_EQ(language[0].name, "en");
    EXPECT_EQ(language[1].name, "");
    EXPECT_TRUE(index->meta->aggregations->at("empty").empty());
    ASSERT_TRUE(index->records && index->records->size() == 1);
    EXPECT_EQ((*index->records)[0].id, 3);
    EXPECT_EQ((*index->records)[0].title, "T");
}

TEST(PublicationsIndex, FailuresReadAsIndexDecodeErrors) {
    // A record whose members have the wrong kinds fails like the envelope around it.
    for (const std::string body :
         {"[]", "{\"meta\":{\"aggregations\":{\"a\":[{\"doc_count\":1.5}]}}}",
          "{\"records\":\"x\"}", "{\"records\":[{\"id\":\"p1\"}]}", "{\"records\":[7]}", "{"}) {
        // Typed decoding is stricter than the raw list: a string id or a bare number is a legal
        // record for kPublicationsList but fails here, as does a count of 1.5.
        auto index = DecodePublicationIndex(body);
        ASSERT_FALSE(index) << body;
        EXPECT_TRUE(index.error().text().starts_with("decode publications index: "))
            << index.error().text();
    }
    // Unlike kPublicationsList, which refuses an object without records, the index accepts one and
    // leaves both members unset.
    for (const std::string body : {"{}", "null"}) {
        auto absent = DecodePublicationIndex(body);
        ASSERT_TRUE(absent) << body;
        EXPECT_FALSE(absent->meta || absent->records) << body;
    }

    CannedGetter refused{okResponse(R"({"error":{"code":"boom","message":"down"}})")};
    // The error body is an object without meta or records, the same shape that gives an empty
    // index above, so the status must be checked before the body.
    refused.response.status = 500;
    auto index = PublicationsIndex(core::Context::Background(), refused.getter(), {});
    ASSERT_FALSE(index);
    const auto* apiErr = core::As<apierr::APIError>(index.error());
    ASSERT_NE(apiErr, nullptr);
    EXPECT_EQ(apiErr->Status, 500);
}

}  // namespace
}  // namespace shelvora::pager
