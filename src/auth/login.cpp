/*
 * Runs a browser login from endpoint discovery to the saved token record. Login starts the
 * loopback server, picks or registers a client id, sends the browser to the authorization URL,
 * waits for the code and exchanges it for tokens. Values made early are needed again later: the
 * redirect URI and client id go into both the URL and the exchange, and the state into both the
 * URL and the server. A failing step ends the login with its error, but a browser that cannot be
 * opened does not: its URL is printed and the wait goes on.
 */
#include "auth/login.hpp"

#include <algorithm>
#include <sstream>

#include "auth/expiry.hpp"
#include "auth/oauth_clients.hpp"
#include "core/text.hpp"
#include "http/url.hpp"
#include "oauth/loopback_server.hpp"
#include "oauth/pkce.hpp"
#include "oauth/registration.hpp"
#include "oauth/token.hpp"
#include "platform/browser.hpp"

namespace shelvora::auth {

namespace {

// Login always speaks https, also to a host written with http://.
std::string issuerOf(std::string_view host) {
    if (host.starts_with("https://"))
        host.remove_prefix(8);
    if (host.starts_with("http://"))
        host.remove_prefix(7);
    return "https://" + std::string(host);
}

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    // Stream extraction skips runs of whitespace, so no empty word comes out: "a  b " gives a and
    // b, and empty text gives an empty list.
    std::istringstream in{std::string(text)};
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

std::string joined(const std::vector<std::string>& scopes) {
    std::string out;
    for (const auto& scope : scopes)
        out += (out.empty() ? "" : " ") + scope;
    return out;
}

// The stored client id, or a new registration whose granted scope (when it names one) covers
// everything requested.
core::Result<std::string> clientIDFor(const core::Context& ctx, const oauth::HTTPClient& httpc,
                                      const oauth::Endpoints& endpoints, const TokenBlob& stored) {
    // A stored id is reused without contacting the server, so the scope check below applies to new
    // registrations only.
    if (!stored.ClientID.empty())
        return stored.ClientID;
    auto registered = oauth::Register(ctx, httpc, endpoints, RegisteredRedirectURI, RequestedScope);
    if (!registered)
        return core::Fail(registered.error());
    // An empty granted scope counts as no statement and passes. A grant of "library:read
    // users:read" fails, and the error names the four scopes it lacks.
    if (!registered->Scope.empty()) {
        if (auto missing = scopesMissing(RequestedScope, registered->Scope); !missing.empty())
            return core::Fail(
                "oauth: authorization server registered this client without required scope(s) " +
                core::Quote(joined(missing)) + " (granted: " + core::Quote(registered->Scope) +
                "); the backend may not support them");
    }
    return std::move(registered->ClientID);
}

}  // namespace

core::Result<LoginResult> Login(const core::Context& ctx, const TokenStore& store,
                                std::string_view host, std::string_view ctxName, std::ostream& out,
                                const LoginOptions& options) {
    const core::Env& env = envOrProcess(options.Env);
    const std::string issuer = issuerOf(host);
    auto httpc = clientOrDefault(options.HTTPClient, options.Debug, out, env);
    auto endpoints = oauth::Discover(ctx, *httpc, issuer);
    if (!endpoints)
        return core::Fail(endpoints.error());

    // Must come before the URL is built, since the redirect URI sent to the browser is the one
    // this server reports.
    auto server = oauth::NewServer();
    if (!server)
        return core::Fail(server.error());
    const std::string redirectURI = (*server)->RedirectURI();

    // An unreadable store ends the login here, before a client is registered or the browser
    // opened. A context without a record goes on with an empty client id.
    auto loaded = store.Load(ctxName);
    if (!loaded)
        return core::Fail(core::Wrap("read stored credentials", loaded.error()));
    auto clientID = clientIDFor(ctx, *httpc, *endpoints, loaded->blob);
    if (!clientID)
        return core::Fail(clientID.error());

    // The challenge travels in the URL, while the verifier stays here until the exchange, where it
    // shows that both requests come from the same login.
    auto pkce = oauth::NewPKCE();
    if (!pkce)
        return core::Fail(pkce.error());
    const std::string url = buildAuthorizeURL(*endpoints, *clientID, redirectURI, RequestedScope,
                                              pkce->Challenge, pkce->State);
    // Armed before the browser can arrive, so the first callback is never refused.
    (*server)->Arm(pkce->State);
    openBrowser(options.Opener, url, out, env);

    // The limit covers the wait alone; the exchange below uses ctx itself. The code is checked
    // only after stopWaiting and Close, so both also run when the wait fails.
    auto [waitCtx, stopWaiting] = core::WithTimeout(ctx, CallbackLimit);
    auto code = (*server)->Wait(waitCtx, issuer, endpoints->IssParam);
    stopWaiting();
    // The wait's outcome decides the login; closing only ends the listener's thread.
    (void)(*server)->Close();
    if (!code)
        return core::Fail(code.error());

    // The redirect URI must repeat the one in the authorization URL exactly, as the server
    // compares the two (RFC 6749 section 4.1.3).
    oauth::ExchangeRequest exchange;
    exchange.GrantType = "authorization_code";
    exchange.Code = *code;
    exchange.RedirectURI = redirectURI;
    exchange.CodeVerifier = pkce->Verifier;
    exchange.ClientID = *clientID;
    exchange.Resource = endpoints->Audience;
    auto tokens = oauth::Exchange(ctx, *httpc, *endpoints, exchange);
    if (!tokens)
        return core::Fail(tokens.error());

    // Read after the exchange, so the lifetime counts from the arrival of the tokens: 3600 seconds
    // at 12:00 gives 13:00, and a negative lifetime gives 12:00 itself.
    const core::SystemTime now = options.Now ? options.Now() : std::chrono::system_clock::now();
    const core::SystemTime expiry = expiryAfter(now, tokens->ExpiresIn);
    TokenBlob record;
    record.V = 1;
    record.AccessToken = tokens->AccessToken;
    record.RefreshToken = tokens->RefreshToken;
    record.Expiry = core::FormatRFC3339(expiry);
    record.Issuer = issuer;
    record.ClientID = *clientID;
    if (auto saved = store.Save(ctxName, record); !saved)
        return core::Fail(saved.error());
    return LoginResult{issuer, expiry};
}

std::string buildAuthorizeURL(const oauth::Endpoints& endpoints, std::string_view clientID,
                              std::string_view redirectURI, std::string_view scope,
                              std::string_view challenge, std::string_view state) {
    http::Query query{
        {"client_id", {std::string(clientID)}},
        {"code_challenge", {std::string(challenge)}},
        {"code_challenge_method", {"S256"}},
        {"redirect_uri", {std::string(redirectURI)}},
        {"response_type", {"code"}},
        {"scope", {std::string(scope)}},
        {"state", {std::string(state)}},
    };
    if (!endpoints.Audience.empty())
        query["resource"] = {endpoints.Audience};
    // An endpoint may carry a query of its own, which must be kept (RFC 6749 section 3.1).
    const std::string& base = endpoints.Authorization;
    // A base ending in /authorize gets "?", one ending in /authorize?tenant=a gets "&", and one
    // already ending in "?" or "&" gets nothing. The call to back() needs no empty check, because
    // a "?" was found.
    std::string_view joiner = "?";
    if (auto q = base.find('?'); q != std::string::npos)
        joiner = (base.back() == '?' || base.back() == '&') ? "" : "&";
    return base + std::string(joiner) + http::EncodeQuery(query);
}

void openBrowser(const BrowserOpener& opener, const std::string& url, std::ostream& out,
                 const core::Env& env) {
    auto opened = opener ? opener(url) : defaultOpen(url, env);
    // Flushed at once because Login blocks next, and the user needs the URL during that wait.
    if (!opened)
        out << "Open this URL to continue login:\n\n  " << url << "\n\n" << std::flush;
}

core::Status defaultOpen(const std::string& url, const core::Env& env) {
    return platform::OpenInBrowser(url, env);
}

std::vector<std::string> scopesMissing(std::string_view requested, std::string_view granted) {
    // Whole words are compared, so a granted "library:readonly" does not satisfy "library:read".
    // The order of the granted words does not matter.
    const auto have = words(granted);
    std::vector<std::string> missing;
    // The loop runs over a temporary list that lives until the loop ends, so its strings can be
    // moved out.
    for (auto& scope : words(requested))
        if (std::find(have.begin(), have.end(), scope) == have.end())
            missing.push_back(std::move(scope));
    return missing;
}

}  // namespace shelvora::auth
