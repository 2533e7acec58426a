#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "tenantsim/fixture.hpp"

namespace shelvora::tenantsim::testing {
namespace {

TEST_F(TenantsimTest, ReadyFileHoldsTheConnectionFacts) {
    auto dir =
        std::filesystem::temp_directory_path() / ("tenantsim-ready-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ServerOptions o = options();
    o.readyFile = (dir / "ready.json").string();
    o.token.clear();
    o.adminPassword.clear();
    server_.reset();
    start(o);
    std::ifstream in(o.readyFile);
    Json facts = Json::parse(in);
    EXPECT_EQ(facts["host"], "127.0.0.1:" + std::to_string(server_->port()));
    EXPECT_EQ(facts["base_url"], "http://127.0.0.1:" + std::to_string(server_->port()) + "/api/v3");
    EXPECT_EQ(facts["admin_email"], "admin@tenantsim.test");
    // Generated credentials: long random values, different from each other.
    EXPECT_GE(facts["token"].get<std::string>().size(), 40u);
    EXPECT_GE(facts["admin_password"].get<std::string>().size(), 40u);
    EXPECT_NE(facts["token"], facts["admin_password"]);
    EXPECT_FALSE(facts.contains("ca_file"));
    std::filesystem::remove_all(dir);
}

TEST_F(TenantsimTest, RequestIdIsEchoedOrGenerated) {
    auto c = client();
    auto echoed = c.Get("/api/v3/users/me",
                        {{"Authorization", "Bearer test-token"}, {"X-Request-Id", "req-42"}});
    EXPECT_EQ(echoed->get_header_value("X-Request-Id"), "req-42");
    auto generated = c.Get("/api/v3/nowhere");
    EXPECT_EQ(generated->status, 404);
    EXPECT_FALSE(generated->get_header_value("X-Request-Id").empty());
    EXPECT_EQ(errorCode(generated), "NotFound");
}

TEST_F(TenantsimTest, MissingOrWrongCredentialsGetABearerChallenge) {
    auto c = client();
    for (const httplib::Headers& h : std::vector<httplib::Headers>{
             {},
             {{"Authorization", "Bearer nope"}},
             {{"Authorization", "Basic YWRtaW5AdGVuYW50c2ltLnRlc3Q6d3Jvbmc="}}}) {
        auto res = c.Get("/api/v3/publications/1", h);
        ASSERT_EQ(res->status, 401);
        std::string challenge = res->get_header_value("WWW-Authenticate");
        EXPECT_THAT(challenge, ::testing::HasSubstr("Bearer"));
        EXPECT_THAT(challenge, ::testing::HasSubstr("error=\"invalid_token\""));
        EXPECT_THAT(challenge,
                    ::testing::HasSubstr(
                        "resource_metadata=\"http://127.0.0.1:" + std::to_string(server_->port()) +
                        "/.well-known/oauth-protected-resource/api/v3\""));
        EXPECT_FALSE(errorMessage(res).empty());
    }
}

TEST_F(TenantsimTest, BasicLoginWithTheAdminPassword) {
    auto c = client();
    c.set_basic_auth("admin@tenantsim.test", "admin-password");
    auto res = c.Get("/api/v3/users/me");
    ASSERT_EQ(res->status, 200);
    EXPECT_EQ(body(res)["email"], "admin@tenantsim.test");
    EXPECT_EQ(body(res)["roles"], Json::array({"admin"}));
    // Only the current user's own record names the account it belongs to.
    EXPECT_EQ(body(res)["account"],
              Json({{"name", "Tenantsim Library"}, {"subdomain", "tenantsim"}}));
    EXPECT_FALSE(body(get("/users/1")).contains("account"));
}

TEST_F(TenantsimTest, MalformedRequestsGetErrorBodiesNotCrashes) {
    struct Case {
        std::string method, path, body;
        int status;
    };
    for (const auto& tc : std::vector<Case>{
             {"POST", "/publications", "{\"title\":", 400},
             {"POST", "/publications", "[1,2]", 422},
             {"PATCH", "/publications/1", "\"str\"", 422},
             {"POST", "/publications", std::string(2 << 20, ' '), 413},
             {"GET", "/publications/all?per_page=101", "", 422},
             {"GET", "/publications/all?per_page=abc", "", 422},
             {"GET", "/publications/all?page=0", "", 422},
             {"GET", "/publications/all?page=99999999999999999999", "", 422},
             {"GET", "/publications?per_page=51", "", 422},
             {"GET", "/publications/not-a-number", "", 404},
             {"DELETE", "/publications/all", "", 405},
         }) {
        auto res = tc.method == "GET"      ? get(tc.path)
                   : tc.method == "DELETE" ? del(tc.path)
                                           : write(tc.method, tc.path, tc.body);
        ASSERT_TRUE(res) << tc.path;
        EXPECT_EQ(res->status, tc.status) << tc.method << " " << tc.path;
        EXPECT_FALSE(errorMessage(res).empty()) << tc.path << ": " << res->body.substr(0, 200);
    }
}

TEST_F(TenantsimTest, SimRoutesNeedTheAdminCredentialAndShowRequests) {
    auto c = client();
    EXPECT_EQ(c.Get("/_sim/state")->status, 401);
    get("/publications/all?per_page=2");
    auto state = c.Get("/_sim/state", auth());
    ASSERT_EQ(state->status, 200);
    Json s = body(state);
    EXPECT_EQ(s["counts"]["publications"], 30);
    EXPECT_EQ(s["counts"]["assets"], 5);
    const Json& last = s["requests"].back();
    EXPECT_EQ(last["path"], "/api/v3/publications/all");
    EXPECT_EQ(last["query"]["per_page"], "2");
    // The credential itself is never echoed back.
    EXPECT_EQ(last["headers"]["Authorization"], "Bearer [redacted]");
    EXPECT_EQ(s["objects"].size(), 9u);
}

TEST_F(TenantsimTest, RequestLogKeepsJsonBodiesWithSecretsHidden) {
    ASSERT_EQ(patch("/publications/1", {{"title", "Logged"}})->status, 200);
    ASSERT_EQ(
        patch("/users/2", {{"password", "s3cret-pass"}, {"password_confirmation", "s3cret-pass"}})
            ->status,
        200);
    Json requests = body(client().Get("/_sim/state", auth()))["requests"];
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[requests.size() - 2]["body"], Json({{"title", "Logged"}}));
    EXPECT_EQ(requests.back()["body"],
              Json({{"password", "[redacted]"}, {"password_confirmation", "[redacted]"}}));
    get("/publications/all?per_page=1");
    EXPECT_TRUE(body(client().Get("/_sim/state", auth()))["requests"].back()["body"].is_null());
}

TEST_F(TenantsimTest, ResetRestoresTheSeededState) {
    ASSERT_EQ(del("/publications/1")->status, 204);
    EXPECT_EQ(get("/publications/1")->status, 404);
    auto reset = client().Post("/_sim/reset", auth(), "", "application/json");
    ASSERT_EQ(reset->status, 200);
    auto again = get("/publications/1");
    ASSERT_EQ(again->status, 200);
    EXPECT_EQ(body(again)["id"], 1);
}

TEST(TenantsimSeed, SameSeedSameRecords) {
    auto spec = ParseSeedSpec("publications=12,users=2").value();
    auto first = Server::Start({.seed = spec, .token = "t"}).value();
    auto second = Server::Start({.seed = spec, .token = "t"}).value();
    auto fetch = [](Server& s) {
        httplib::Client c("127.0.0.1", s.port());
        Json records = Json::parse(
            c.Get("/api/v3/publications/all?per_page=100", {{"Authorization", "Bearer t"}})
                ->body)["records"];
        for (auto& r : records) {
            r.erase("cover");
            r.erase("cover_image");
            r.erase("assets");
        }
        return records;
    };
    EXPECT_EQ(fetch(*first), fetch(*second));
    EXPECT_FALSE(ParseSeedSpec("books=3"));
    EXPECT_FALSE(ParseSeedSpec("publications=-1"));
    EXPECT_EQ(ParseSeedSpec("empty")->publications, 0);
}

}  // namespace
}  // namespace shelvora::tenantsim::testing
