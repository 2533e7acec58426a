/*
 * Drives Login from the metadata lookup to the stored tokens. The authorization server's answers
 * come from a stub and the tokens go to an in-memory store, but the loopback server for the
 * callback is real and is reached through curl. FakeBrowser plays the user: Login hands it the
 * authorization URL, and it calls the redirect URI found there with a code or an error. Login then
 * exchanges the code and saves the record. The tests at the end check the building of the URL, the
 * comparison of scopes and the printing of the URL on their own.
 */
#include "auth/login.hpp"

#include <future>
#include <sstream>
#include <thread>

#include "client/curl_transport.hpp"
#include "oauth/pkce.hpp"
#include "oauth_stub.hpp"
#include "support/form.hpp"

namespace shelvora::auth::testing {
namespace {

using testsupport::FormValue;
using testsupport::FormValues;

// The browser's part: what the authorization page would do once the user approved, i.e. send
// the browser to the redirect URI with a code (or an error), the state and the issuer.
class FakeBrowser {
  public:
    // Filled in when Login calls the opener. If it is still empty afterwards, the login ended
    // before the browser step.
    std::string authorizeURL;
    http::Query request;  // the authorization request's parameters
    http::Response page;  // what the loopback server showed

    // Answers with `extra` (code, iss, error...) added to the request's state.
    BrowserOpener approving(http::Query extra, bool fail = false) {
        // The opener keeps a pointer to this object, which therefore has to outlive the login.
        // State is copied from the request into each callback, so the cases vary only in what
        // `extra` holds.
        return [this, extra = std::move(extra), fail](const std::string& url) -> core::Status {
            authorizeURL = url;
            request = FormValues(url.substr(url.find('?') + 1));
            http::Query callback = extra;
            callback["state"] = request["state"];
            http::Request get{.url = FormValue(request, "redirect_uri") + "?" +
                                     http::EncodeQuery(callback)};
            // The callback is sent from inside the opener, so the loopback server must already be
            // listening, and must answer, while Login is still waiting for the opener to return.
            if (!fail) {
                page = curl_.RoundTrip(get).value();
                return {};
            }
            // A browser that did not start: the user opens the printed URL a moment later.
            later_ = std::async(std::launch::async, [this, get]() mutable {
                // The delay lets the opener return its error first, so that the callback arrives
                // while Login is waiting.
                std::this_thread::sleep_for(50ms);
                page = curl_.RoundTrip(get).value();
            });
            return core::Fail("exec: \"xdg-open\": executable file not found in $PATH");
        };
    }

  private:
    // The order of these members matters. They are destroyed from last to first: the future from
    // std::async waits for its request to finish, and only then do the curl transport and the
    // environment it was built with go away.
    core::MapEnv env_;
    client::CurlTransport curl_{env_};
    std::future<void> later_;
};

class LoginTest : public StubbedAuthorizationServer {
  protected:
    core::Result<LoginResult> login(BrowserOpener opener,
                                    std::string_view host = "tenant.example") {
        LoginOptions options;
        options.Opener = std::move(opener);
        options.HTTPClient = httpc_;
        // 1000 hours are 41 days and 16 hours, so the fixed time is 1970-02-11T16:00:00Z. The
        // expiry strings expected in the stored records are counted from there.
        options.Now = [] { return core::SystemTime{} + 1000h; };
        return Login(ctx_, *store_, host, "prod", out_, options);
    }
    void serveRegistration(const std::string& scope) {
        Json answer = {{"client_id", "cli-new"}};
        // An empty scope leaves the member out of the answer altogether, which is the case of a
        // server that does not say what it granted.
        if (!scope.empty())
            answer["scope"] = scope;
        stub_->on("POST", "/oauth/register").reply(201, answer.dump());
    }

    FakeBrowser browser_;
    std::ostringstream out_;
};

TEST_F(LoginTest, RunsTheWholeFlowAndStoresTheTokens) {
    serveMetadata();
    serveRegistration(std::string(RequestedScope));
    // A lifetime of 3600 seconds moves the expiry from 16:00 to 17:00 on the fixed day.
    stub_->on("POST", "/oauth/token")
        .reply(200, R"({"access_token":"at","refresh_token":"rt","expires_in":3600})");

    auto result = login(browser_.approving({{"code", {"the-code"}}, {"iss", {kIssuer}}}),
                        "http://tenant.example");
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(result->Issuer, kIssuer);
    EXPECT_EQ(result->Expiry, core::SystemTime{} + 1000h + 3600s);
    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(browser_.page.status, 200);

    // Registration: the port-less loopback URI and every scope.
    auto sent = stub_->requests();
    // Registration is the third request, as two others go out before it. A change in the number of
    // lookups at the start of a login shifts this index.
    auto registration = Json::parse(sent.at(2).body);
    EXPECT_EQ(registration["redirect_uris"], Json({"http://127.0.0.1/callback"}));
    EXPECT_EQ(registration["scope"], RequestedScope);

    // The authorization request, its parameters in sorted order.
    const auto& q = browser_.request;
    const std::string redirect = FormValue(q, "redirect_uri");
    EXPECT_TRUE(redirect.starts_with("http://127.0.0.1:") && redirect.ends_with("/callback"))
        << redirect;
    // The port, state and challenge differ from run to run, so they are taken from the request
    // itself. Comparing the whole URL still proves that it holds no other parameters and keeps
    // their order.
    EXPECT_EQ(
        browser_.authorizeURL,
        buildAuthorizeURL(oauth::FallbackEndpoints(kIssuer), "cli-new", redirect, RequestedScope,
                          FormValue(q, "code_challenge"), FormValue(q, "state")));
    // Within the query a colon becomes %3A and the space between two scopes a plus sign.
    EXPECT_NE(browser_.authorizeURL.find("&scope=library%3Aread+library%3Awrite+"),
              std::string::npos);
    // 43 characters is the length of 32 bytes in Base64 without padding.
    EXPECT_EQ(FormValue(q, "state").size(), 43u);

    // The exchange proves the verifier behind the challenge.
    auto form = FormValues(sent.back().body);
    EXPECT_EQ(FormValue(form, "grant_type"), "authorization_code");
    EXPECT_EQ(FormValue(form, "code"), "the-code");
    EXPECT_EQ(FormValue(form, "redirect_uri"), redirect);
    EXPECT_EQ(FormValue(form, "client_id"), "cli-new");
    EXPECT_EQ(FormValue(form, "resource"), "https://tenant.example/api/v3");
    // Hashing the verifier sent with the code must give the challenge sent earlier through the
    // browser; this ties the exchange to the login that began it.
    EXPECT_EQ(oauth::detail::s256Challenge(FormValue(form, "code_verifier")),
              FormValue(q, "code_challenge"));
    EXPECT_FALSE(form.contains("scope"));

    EXPECT_EQ(store_->get("prod"), (TokenBlob{.V = 1,
                                              .AccessToken = "at",
                                              .RefreshToken = "rt",
                                              .Expiry = "1970-02-11T17:00:00Z",
                                              .Issuer = kIssuer,
                                              .ClientID = "cli-new"}));
}

TEST_F(LoginTest, AStoredClientIDSkipsRegistration) {
    // Of this record only the client id may survive the login. The old access token and the user
    // name must be missing from the new one.
    store_->put(
        "prod",
        TokenBlob{.V = 1, .AccessToken = "old", .ClientID = "cli-kept", .Username = "someone"});
    serveMetadata();
    // No registration answer is set up in this test, as the login is expected to go straight from
    // the metadata to the browser.
    stub_->on("POST", "/oauth/token").reply(200, R"({"access_token":"at"})");
    auto result = login(browser_.approving({{"code", {"c"}}, {"iss", {kIssuer}}}));
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(FormValue(browser_.request, "client_id"), "cli-kept");
    // The new record replaces the old one whole; an answer without lifetime expires now.
    EXPECT_EQ(store_->get("prod"), (TokenBlob{.V = 1,
                                              .AccessToken = "at",
                                              .Expiry = "1970-02-11T16:00:00Z",
                                              .Issuer = kIssuer,
                                              .ClientID = "cli-kept"}));
}

TEST_F(LoginTest, RegistrationMustGrantEveryScopeItNames) {
    serveMetadata();
    // Two scopes are granted, so the refusal lists the other four in the order they were
    // requested. It comes before the browser is opened, which the empty URL below confirms.
    serveRegistration("users:read library:read");
    auto refused = login(browser_.approving({{"code", {"c"}}}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(),
              "oauth: authorization server registered this client without required scope(s) "
              "\"library:write users:write tasks:read tasks:write\" (granted: \"users:read "
              "library:read\"); the backend may not support them");
    EXPECT_TRUE(browser_.authorizeURL.empty());
    EXPECT_FALSE(store_->get("prod"));

    // A registration that names no scope is taken as granting what was asked.
    serveRegistration("");
    // The refused login stored nothing, so there is no client id to reuse and this login registers
    // again.
    stub_->on("POST", "/oauth/token").reply(200, R"({"access_token":"at"})");
    EXPECT_TRUE(login(browser_.approving({{"code", {"c"}}, {"iss", {kIssuer}}})));
}

TEST_F(LoginTest, ABrowserThatDoesNotStartMeansTheURLIsPrinted) {
    // The metadata does not announce the iss parameter, so a callback without it is accepted.
    serveMetadata(/*issParam=*/false);
    serveRegistration("");
    stub_->on("POST", "/oauth/token").reply(200, R"({"access_token":"at"})");
    // A failing opener is not a failed login: the URL is printed, Login goes on waiting, and the
    // callback that arrives 50 ms later completes it.
    auto result = login(browser_.approving({{"code", {"c"}}}, /*fail=*/true));
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(out_.str(),
              "Open this URL to continue login:\n\n  " + browser_.authorizeURL + "\n\n");
}

TEST_F(LoginTest, FailuresStoreNothing) {
    struct Case {
        std::string name;
        std::function<void(testsupport::StubTransport&, testsupport::MemoryTokenStore&)> setUp;
        http::Query callback;
        std::string want;
    };
    // The first two cases set up no token answer, because the login has to fail on the callback
    // itself, before any code is exchanged. The last one gets valid tokens and fails only when
    // saving them.
    const Case cases[] = {
        {"denied",
         [](auto&, auto&) {},
         {{"error", {"access_denied"}}, {"error_description", {"User said no"}}},
         "oauth: authorization error: access_denied (server said: \"User said no\")"},
        {"foreign issuer",
         [](auto&, auto&) {},
         {{"code", {"c"}}, {"iss", {"https://evil.example"}}},
         "oauth: callback iss mismatch (RFC 9207)"},
        {"code refused",
         [](auto& stub, auto&) {
             stub.on("POST", "/oauth/token").reply(400, R"({"error":"invalid_grant"})");
         },
         {{"code", {"c"}}, {"iss", {kIssuer}}},
         "oauth: invalid_grant"},
        {"not storable",
         [](auto& stub, auto& store) {
             stub.on("POST", "/oauth/token").reply(200, R"({"access_token":"at"})");
             store.saveError = core::Error("keychain locked");
         },
         {{"code", {"c"}}, {"iss", {kIssuer}}},
         "keychain locked"},
    };
    for (const auto& c : cases) {
        // The discovery cache and the save error outlast a single login. Resetting both keeps a
        // case from depending on those before it.
        oauth::detail::clearDiscoveryCache();
        store_->saveError.reset();
        serveMetadata();
        serveRegistration("");
        // Runs after the common answers are in place, so a case can add to them or override them.
        c.setUp(*stub_, *store_);
        auto failed = login(browser_.approving(c.callback));
        ASSERT_FALSE(failed) << c.name;
        EXPECT_EQ(failed.error().text(), c.want) << c.name;
        EXPECT_FALSE(store_->get("prod")) << c.name;
    }

    // Comes last because the load error stays set. The empty callback does not matter, since the
    // stored record is read before the browser is needed.
    store_->loadError = core::Error("keychain unavailable");
    oauth::detail::clearDiscoveryCache();
    serveMetadata();
    auto unreadable = login(browser_.approving({}));
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().text(), "read stored credentials: keychain unavailable");
}

TEST_F(LoginTest, AnInterruptEndsTheWait) {
    serveMetadata();
    serveRegistration("");
    // The context is exchanged before the thread starts, because login() reads ctx_ there.
    auto [ctx, cancel] = core::WithCancel(ctx_);
    ctx_ = ctx;
    std::string url;
    auto waiting = std::async(std::launch::async, [&] {
        // This opener reports success but never calls the redirect URI, so only the cancelled
        // context can end the login. The URL is written on the other thread and read after get(),
        // which orders the two accesses.
        return login([&](const std::string& u) -> core::Status {
            url = u;
            return {};
        });
    });
    // Gives the login time to get as far as waiting for the callback.
    std::this_thread::sleep_for(100ms);
    cancel();
    ASSERT_EQ(waiting.wait_for(2s), std::future_status::ready);
    auto interrupted = waiting.get();
    ASSERT_FALSE(interrupted);
    EXPECT_EQ(interrupted.error().text(), "oauth: login timed out / cancelled: context canceled");

    // The loopback server is gone with the login.
    core::MapEnv env;
    client::CurlTransport curl(env);
    auto values = FormValues(url.substr(url.find('?') + 1));
    http::Request late{.url = FormValue(values, "redirect_uri")};
    // The port belonged to the ended login, so the request must fail to connect and not get a late
    // answer page.
    EXPECT_FALSE(curl.RoundTrip(late));
}

TEST(BuildAuthorizeURL, SortsTheQueryAndKeepsTheEndpointsOwn) {
    oauth::Endpoints endpoints = oauth::FallbackEndpoints("https://t.example");
    EXPECT_EQ(
        buildAuthorizeURL(endpoints, "cli", "http://127.0.0.1:5/callback", "a:b c:d", "CH", "ST"),
        "https://t.example/oauth/authorize?client_id=cli&code_challenge=CH&"
        "code_challenge_method=S256&redirect_uri=http%3A%2F%2F127.0.0.1%3A5%2Fcallback&"
        "resource=https%3A%2F%2Ft.example%2Fapi%2Fv3&response_type=code&scope=a%3Ab+c%3Ad&"
        "state=ST");
    // Without an audience the resource parameter is left out. The endpoint's own query stays in
    // front, joined with "&", and is not sorted in: tenant=x comes before client_id.
    endpoints.Audience.clear();
    endpoints.Authorization = "https://t.example/authorize?tenant=x";
    EXPECT_EQ(buildAuthorizeURL(endpoints, "cli", "r", "s", "CH", "ST"),
              "https://t.example/authorize?tenant=x&client_id=cli&code_challenge=CH&"
              "code_challenge_method=S256&redirect_uri=r&response_type=code&scope=s&state=ST");
}

TEST(ScopesMissing, ListsWhatWasNotGrantedInRequestedOrder) {
    struct Case {
        std::string requested, granted;
        std::vector<std::string> want;
    };
    // Spaces and tabs separate scopes, also several in a row, and neither the order nor extra
    // entries in the granted list matter. An empty granted list means that everything is missing,
    // so Login has to handle a registration that names no scope before it relies on this result.
    const Case cases[] = {
        {"a b c", "c  a", {"b"}},
        {"a b", "", {"a", "b"}},
        {" a\tb ", "b a x", {}},
        {"", "a", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scopesMissing(c.requested, c.granted), c.want) << c.requested;
}

TEST(OpenBrowser, PrintsTheURLOnlyWhenTheOpenerFails) {
    core::MapEnv env;
    // Both calls write to the same stream, so the final comparison also shows that the first one
    // added nothing.
    std::ostringstream out;
    openBrowser([](const std::string&) { return core::Status{}; }, "https://t.example/a", out, env);
    EXPECT_EQ(out.str(), "");
    openBrowser([](const std::string&) -> core::Status { return core::Fail("no display"); },
                "https://t.example/a?b=c", out, env);
    EXPECT_EQ(out.str(), "Open this URL to continue login:\n\n  https://t.example/a?b=c\n\n");
}

}  // namespace
}  // namespace shelvora::auth::testing
