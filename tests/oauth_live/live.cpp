/*
 * Logs in over OAuth against a tenantsim server started for the test, with an HTTP client playing
 * the browser. start has to run first, because it creates the server and the browser that login,
 * api and simState use unchecked. login passes the browser's opener to auth::Login together with
 * store_, and api builds a client on that same store, so a login's tokens serve later calls.
 */
#include "oauth_live/live.hpp"

#include <stdlib.h>

#include "auth/injector.hpp"
#include "auth/oauth_refresher.hpp"
#include "auth/sources.hpp"
#include "http/url.hpp"
#include "oauth/endpoints.hpp"

namespace shelvora::oauth::live {

namespace {

std::string originOf(const std::string& url) {
    auto parsed = http::ParseURL(url).value();
    return parsed.scheme + "://" + parsed.host;
}

}  // namespace

// The 302 has to arrive here unfollowed: its Location is then fetched by hand, which delivers the
// callback to the waiting login.
core::Status HeadlessBrowser::visit(const std::string& url) {
    auto page = send(http::Request{.url = url});
    if (!page)
        return core::Fail(page.error());
    // A 200 without the decision field falls through to the status check and fails with its body
    // in the message.
    if (page->status == 200 && page->body.find("name=decision") != std::string::npos) {
        // The consent page: press Approve or Deny.
        const std::string marker = "name=request value=\"";
        // With name=request value="r1" at position 0, the marker's 20 characters put at on the r,
        // and the next quote at 22 gives a length of 2.
        auto at = page->body.find(marker) + marker.size();
        std::string requestId = page->body.substr(at, page->body.find('"', at) - at);
        http::Request decide{.method = "POST", .url = originOf(url) + "/oauth/authorize"};
        decide.headers.set("Content-Type", "application/x-www-form-urlencoded");
        decide.body = http::Body::FromBytes(http::EncodeQuery(
            {{"decision", {deny ? "deny" : "approve"}}, {"request", {requestId}}}));
        // The answer replaces page, so the 302 check below serves a direct redirect and a decided
        // consent alike.
        page = send(std::move(decide));
        if (!page)
            return core::Fail(page.error());
    }
    if (page->status != 302)
        return core::Fail("authorization page answered " + std::to_string(page->status) + ": " +
                          page->body);
    auto callback = send(http::Request{.url = page->headers.get("Location")});
    if (!callback)
        return core::Fail(callback.error());
    finalPage = *callback;
    return {};
}

// Also called in the middle of a test, and harmless when nothing was started. The server goes
// before the directory that holds its TLS files.
void OAuthLive::TearDown() {
    browser_.reset();
    server_.reset();
    if (!dir_.empty())
        std::filesystem::remove_all(dir_);
}

void OAuthLive::start(const std::function<void(tenantsim::ServerOptions&)>& adjust) {
    // Endpoints remembered from an earlier server must not answer for this one.
    oauth::detail::clearDiscoveryCache();
    std::string pattern =
        (std::filesystem::temp_directory_path() / "shelvora-oauth-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so pattern holds the real directory name afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    tenantsim::ServerOptions o;
    o.seed = tenantsim::ParseSeedSpec("empty").value();
    o.token = "live-admin-token";
    o.tlsDir = dir_.string();
    // Runs after the defaults so that a test can override them.
    if (adjust)
        adjust(o);
    auto started = tenantsim::Server::Start(std::move(o));
    ASSERT_TRUE(started) << started.error().text();
    server_ = std::move(*started);
    // The CA path is known only once the server runs, and has to be in env_ before the browser is
    // built from it.
    env_.set("SSL_CERT_FILE", server_->caFile());
    browser_ = std::make_unique<HeadlessBrowser>(env_);
}

core::Result<auth::LoginResult> OAuthLive::login(bool debug) {
    auth::LoginOptions options;
    options.Debug = debug;
    options.Opener = browser_->opener();
    options.Env = &env_;
    return auth::Login(core::Context::Background(), *store_, server_->host(), kContext, out_,
                       options);
}

client::Client OAuthLive::api() {
    auto source =
        std::make_shared<auth::oauthSource>(store_, kContext, auth::NewOAuthRefresher(env_));
    client::Options o;
    o.BaseURL = server_->baseUrl();
    o.Injector = auth::InjectorLayer(source);
    o.Env = &env_;
    o.MaxRetries = client::kNoRetries;
    auto made = client::Client::New(std::move(o));
    EXPECT_TRUE(made) << made.error().text();
    return std::move(*made);
}

// Parsing without exceptions turns a malformed body into a discarded value.
Json OAuthLive::simState() const {
    client::CurlTransport curl(env_);
    http::Request request{.url = server_->origin() + "/_sim/state"};
    request.headers.set("Authorization", "Bearer " + server_->token());
    auto res = curl.RoundTrip(request);
    EXPECT_TRUE(res && res->status == 200);
    return res ? Json::parse(res->body, nullptr, false) : Json();
}

// Counts exact matches since the current server started, from a fresh snapshot on each call.
int OAuthLive::requestsTo(const std::string& method, const std::string& path) const {
    int n = 0;
    const Json state = simState();
    for (const auto& entry : state["requests"])
        if (entry["method"] == method && entry["path"] == path)
            ++n;
    return n;
}

}  // namespace shelvora::oauth::live
