#include <gtest/gtest.h>

#include "apierr/apierr.hpp"
#include "client/fixtures.hpp"

namespace shelvora::client {
namespace {

using testsupport::StubTransport;

http::Headers total(const std::string& value) {
    http::Headers h;
    h.set("X-Total", value);
    return h;
}

TEST(Lists, RecordsKeepTheirBytesAndTotalsComeFromTheHeader) {
    struct Case {
        const char* name;
        bool envelope;  // publications
        std::string body;
        http::Headers headers;
        std::vector<std::string> records;
        std::optional<std::int64_t> total;
    };
    const Case cases[] = {
        {"bare array",
         false,
         R"( [{"id":1}, {"id": 2 , "x":[1,{"a":"]\","}]} , 3,"s",null] )",
         total("250"),
         {R"({"id":1})", R"({"id": 2 , "x":[1,{"a":"]\","}]})", "3", R"("s")", "null"},
         250},
        {"empty array", false, "[]", total("+0"), {}, 0},
        {"null body", false, "null", {}, {}, std::nullopt},
        {"total not a number", false, "[1]", total("12abc"), {"1"}, std::nullopt},
        {"negative total", false, "[1]", total("-3"), {"1"}, -3},
        {"envelope",
         true,
         R"({"meta":{"records":[9]},"Records":[{"id":"a\"]"}],"n":1})",
         total(""),
         {R"({"id":"a\"]"})"},
         std::nullopt},
        {"envelope without records", true, R"({"meta":{}})", {}, {}, std::nullopt},
        {"envelope with null records", true, R"({"records":null})", {}, {}, std::nullopt},
        {"envelope with empty records", true, R"({"records":[]})", {}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto stub = std::make_shared<StubTransport>();
        stub->on("GET", "/api/v3/x?page=2&per_page=100").reply(200, c.body, c.headers);
        test::FakeTime time;
        auto client = test::StubClient(stub, time);
        http::Query query{{"per_page", {"100"}}, {"page", {"2"}}};
        auto page = c.envelope ? client.ListPublications(core::Context::Background(), "/x", query)
                               : client.ListUsers(core::Context::Background(), "/x", query);
        ASSERT_TRUE(page) << page.error().text();
        EXPECT_EQ(page->Records, c.records);
        EXPECT_EQ(page->Total, c.total);
    }
}

TEST(Lists, BodiesOfTheWrongShapeFailWithTheMethodsText) {
    struct Case {
        const char* name;
        bool envelope;
        std::string body;
        std::string want;
    };
    const Case cases[] = {
        {"object for a bare list", false, R"({"records":[]})",
         "decode users list: cannot decode a JSON object as a list of records"},
        {"array for an envelope", true, "[]",
         "decode list response: cannot decode a JSON array as a records object"},
        {"records not an array", true, R"({"records":{}})",
         "decode list response: cannot decode a JSON object as the list of records"},
        {"truncated", false, R"([{"id":1})", "decode users list: parse error"},
        {"empty", false, "", "decode users list: parse error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto stub = std::make_shared<StubTransport>();
        stub->on("GET", "/api/v3/x").reply(200, c.body);
        test::FakeTime time;
        auto client = test::StubClient(stub, time);
        auto page = c.envelope ? client.ListPublications(core::Context::Background(), "/x", {})
                               : client.ListUsers(core::Context::Background(), "/x", {});
        ASSERT_FALSE(page);
        EXPECT_TRUE(page.error().text().starts_with(c.want)) << page.error().text();
    }
}

TEST(Lists, FailedAnswersAndBrokenBodies) {
    auto stub = std::make_shared<StubTransport>();
    stub->on("GET", "/api/v3/tasks").reply(403, R"({"error":{"message":"no"}})");
    stub->on("GET", "/api/v3/users").handle([](http::Request&) -> core::Result<http::Response> {
        auto r = testsupport::MakeResponse(200, "[{\"id\":");
        r.bodyError = core::Error("unexpected EOF");
        return r;
    });
    test::FakeTime time;
    auto client = test::StubClient(stub, time);
    auto denied = client.ListTasks(core::Context::Background(), "/tasks", {});
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().text(), "HTTP 403: no");
    auto broken = client.ListUsers(core::Context::Background(), "/users", {});
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().text(), "read list body: unexpected EOF");
}

TEST(Presign, PolicyIsDecodedFromItsWireForm) {
    auto stub = std::make_shared<StubTransport>();
    stub->on("GET", "/api/v3/publications/cover/presign?filename=a+b.png&type=image%2Fpng")
        .reply(200, R"({"URL":"https://s3.test/up","method":"post","fields":{"key":"cache/k1",
            "policy":"p"},"headers":{"x-amz-acl":"private"},"other":1})");
    stub->on("GET", "/api/v3/assets/presign?filename=f&type=t")
        .reply(200, R"({"url":"u","fields":{"key":7}})");
    test::FakeTime time;
    auto client = test::StubClient(stub, time);
    auto policy =
        client.PresignPublicationCover(core::Context::Background(), "a b.png", "image/png");
    ASSERT_TRUE(policy) << policy.error().text();
    EXPECT_EQ(policy->URL, "https://s3.test/up");
    EXPECT_EQ(policy->Method, "post");
    EXPECT_EQ(policy->Fields,
              (std::map<std::string, std::string>{{"key", "cache/k1"}, {"policy", "p"}}));
    EXPECT_EQ(policy->Headers.at("x-amz-acl"), "private");

    auto bad = client.PresignAsset(core::Context::Background(), "f", "t");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().text().starts_with("decode presign response: ")) << bad.error().text();
}

}  // namespace
}  // namespace shelvora::client
