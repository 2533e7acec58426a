/*
 * Checks to which hosts the client will send a credential over plain http, using real calls
 * against a local simulated service. A transport at the bottom of the client redirects every
 * request to that service, so any request that passes the credential check arrives somewhere and
 * is counted. Each row makes one call and compares the counters of the transport and the service
 * before and after it, so a refusal must leave both unchanged.
 */
#include "client_live/live.hpp"
#include "http/url.hpp"

namespace shelvora::client::live {
namespace {

// Delivers every request to the local tenantsim whatever host it names, so a request that
// does go out is answered and shows up in the service's log.
class AnyHostToLocal final : public http::Transport {
  public:
    AnyHostToLocal(std::shared_ptr<http::Transport> inner, std::string localHost)
        : inner_(std::move(inner)), localHost_(std::move(localHost)) {}

    // Rewrites the URL in the request itself and passes it on. This happens below the credential
    // check, which therefore still judges the host named in the base URL.
    core::Result<http::Response> RoundTrip(http::Request& request) override {
        auto url = http::ParseURL(request.url);
        if (!url)
            return core::Fail(url.error());
        // The scheme is replaced too, so the https row also reaches the local service, which is
        // addressed over plain http.
        url->scheme = "http";
        url->host = localHost_;
        request.url = url->string();
        return inner_->RoundTrip(request);
    }

  private:
    std::shared_ptr<http::Transport> inner_;
    std::string localHost_;
};

TEST_F(LiveTest, CredentialsGoOverPlainHttpOnlyToThisMachine) {
    auto port = std::to_string(server_->port());
    const auto bearer = Bearer(kToken);
    const auto basic = std::make_shared<auth::basicCred>("admin@tenantsim.test", kAdminPassword);
    struct Case {
        std::string base;
        auth::CredentialPtr cred;
        std::string refusal;  // the injector's refusal; empty: the request goes out
        int status;           // the answer when it does
    };
    const Case cases[] = {
        {"http://tenant.example/api/v3", bearer,
         "auth: refusing to send credentials over http:// to tenant.example (use "
         "https)",
         0},
        {"http://tenant.example:8080/api/v3", basic,
         "auth: refusing to send credentials over http:// to tenant.example:8080 "
         "(use https)",
         0},
        {"http://LOCALHOST:" + port + "/api/v3", bearer,
         "auth: refusing to send credentials over http:// to LOCALHOST:" + port + " (use https)",
         0},
        {"http://10.0.0.1/api/v3", bearer,
         "auth: refusing to send credentials over http:// to 10.0.0.1 (use "
         "https)",
         0},
        // Without a credential nothing needs protecting: the request goes out (and is refused
        // by the service).
        {"http://tenant.example/api/v3", nullptr, "", 401},
        {"http://127.0.0.1:" + port + "/api/v3", bearer, "", 200},
        {"http://localhost:" + port + "/api/v3", basic, "", 200},
        {"http://127.8.9.10:" + port + "/api/v3", bearer, "", 200},
        {"http://[::1]:" + port + "/api/v3", bearer, "", 200},
        {"http://[::ffff:127.0.0.1]:" + port + "/api/v3", bearer, "", 200},
        {"https://tenant.example/api/v3", bearer, "", 200},
    };
    auto local = std::make_shared<AnyHostToLocal>(recorder_, "127.0.0.1:" + port);
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.base + (tc.cred ? " with a credential" : " anonymous"));
        Options o;
        o.BaseURL = tc.base;
        // Without retries one call makes at most one request, so the counters can be compared with
        // exact numbers.
        o.MaxRetries = kNoRetries;
        o.Platform = local;
        auto c = api(tc.cred, o);
        auto sentBefore = sent().size();
        // The counter keeps growing from row to row, so only the difference matters. Reading the
        // state does not count as a request, or the difference could not be zero for a refusal.
        auto loggedBefore = simState()["requests_total"].get<int>();

        auto me = c.GetCurrentUser(ctx());

        auto loggedAfter = simState()["requests_total"].get<int>();
        if (!tc.refusal.empty()) {
            ASSERT_FALSE(me);
            EXPECT_EQ(me.error().text(),
                      "network error: Get \"" + tc.base + "/users/me\": " + tc.refusal);
            // The refusal reaches the caller wrapped like a failed connection, with the method and
            // full URL in front of the injector's text.
            EXPECT_NE(core::As<apierr::NetworkError>(me.error()), nullptr);
            EXPECT_EQ(sent().size(), sentBefore) << "the transport saw the request";
            EXPECT_EQ(loggedAfter, loggedBefore) << "the service saw the request";
            continue;
        }
        EXPECT_EQ(sent().size(), sentBefore + 1);
        EXPECT_EQ(loggedAfter, loggedBefore + 1);
        if (tc.status == 200) {
            ASSERT_TRUE(me) << me.error().text();
            EXPECT_EQ(Json::parse(*me)["email"], "admin@tenantsim.test");
        } else {
            ASSERT_FALSE(me);
            const auto* api = APIErrorOf(me.error());
            EXPECT_TRUE(api != nullptr && api->Status == tc.status) << me.error().text();
        }
    }
}

}  // namespace
}  // namespace shelvora::client::live
