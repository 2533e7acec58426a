#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "auth/token_store.hpp"
#include "core/context.hpp"
#include "core/env.hpp"
#include "core/time.hpp"
#include "oauth/endpoints.hpp"
#include "oauth/http_client.hpp"

namespace shelvora::auth {

// Every scope the command-line program works with, requested at registration.
inline constexpr std::string_view RequestedScope =
    "library:read library:write users:read users:write tasks:read tasks:write";
// The redirect URI registered with the tenant: loopback redirects match any port (RFC 8252
// section 7.3), so one registration serves every login's port.
inline constexpr std::string_view RegisteredRedirectURI = "http://127.0.0.1/callback";
// How long the login waits for the browser to come back.
inline constexpr std::chrono::seconds CallbackLimit{120};

// Opens a URL in the user's browser; a failure makes the login print the URL instead.
using BrowserOpener = std::function<core::Status(const std::string& url)>;

struct LoginResult {
    std::string Issuer;  // the issuer URL used
    core::SystemTime Expiry;
};

// What a login reaches outside itself. Every member may stay empty.
struct LoginOptions {
    bool Debug = false;
    BrowserOpener Opener;                                 // empty: defaultOpen
    std::shared_ptr<const oauth::HTTPClient> HTTPClient;  // null: OAuthHTTPClient
    const core::Env* Env = nullptr;  // for the defaults ($BROWSER, TLS); the process's when null
    std::function<core::SystemTime()> Now;  // empty: the system clock
};

// An OAuth authorization-code login with PKCE in the browser against `host` (always over
// https): discovery, registration unless the context's record holds a client id, the loopback
// redirect, the code exchange, and the new token record saved under `ctxName`. Messages
// (the URL when no browser starts, --debug output) go to `out`. The loopback server is closed
// on every way out; nothing is stored unless the whole login succeeds.
core::Result<LoginResult> Login(const core::Context& ctx, const TokenStore& store,
                                std::string_view host, std::string_view ctxName, std::ostream& out,
                                const LoginOptions& options = {});

// The authorization request URL: the endpoint's query (if it has one) followed by client_id,
// code_challenge, code_challenge_method=S256, redirect_uri, resource (when known),
// response_type=code, scope and state, form-encoded in that (sorted) order.
std::string buildAuthorizeURL(const oauth::Endpoints& endpoints, std::string_view clientID,
                              std::string_view redirectURI, std::string_view scope,
                              std::string_view challenge, std::string_view state);

// Calls the opener (none: defaultOpen with `env`); when it fails, writes "Open this URL to
// continue login:" and the URL to `out`. Never fails itself.
void openBrowser(const BrowserOpener& opener, const std::string& url, std::ostream& out,
                 const core::Env& env);

// The system's way of opening a URL in the default browser ($BROWSER, else xdg-open).
core::Status defaultOpen(const std::string& url, const core::Env& env);

// The requested scopes, in requested order, that the granted scope text lacks.
std::vector<std::string> scopesMissing(std::string_view requested, std::string_view granted);

}  // namespace shelvora::auth
