/*
 * Handles the browser side of the authorization code grant. A GET first establishes the client and
 * its redirect URI, then validates the remaining parameters; failures in the first stage are
 * answered here, those in the second are sent to the redirect URI. A valid request is approved at
 * once or, with consent on, parked under a random id until the approval form is posted back. Both
 * ways end in approve(), which has the grant store issue a code and redirects with it. Parked
 * requests are guarded by their own mutex, which is released before approval begins.
 */
#include <algorithm>
#include <nlohmann/json.hpp>

#include "components/common/answer.hpp"
#include "components/common/crypto.hpp"
#include "components/common/form.hpp"
#include "components/oauth/loopback_uri.hpp"
#include "components/oauth/server_impl.hpp"

namespace shelvora::tenantsim {
namespace {

bool IsBase64UrlChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// An S256 challenge is the unpadded Base64url form of a 32-byte digest: 43 characters.
bool WellFormedS256Challenge(std::string_view challenge) {
    // 256 bits at six bits a character: 42 characters hold 252 bits and the 43rd the last four. A
    // padded challenge has 44 characters and fails on length.
    return challenge.size() == 43 &&
           std::all_of(challenge.begin(), challenge.end(), IsBase64UrlChar);
}

// The client and the redirect URI; until both are known good, errors stay on this server.
struct KnownRedirect {
    RegisteredClient client;
    std::string redirectUri;
};

// The order matters for the caller: a failure here means no redirect URI may be used, so the error
// must be shown rather than redirected. The lookup is passed in and has to return something like
// an optional RegisteredClient, which is moved into the result.
template <class Lookup>
OAuthResult<KnownRedirect> IdentifyClient(const FormFields& params, Lookup&& lookupClient) {
    auto clientId = RequiredParam(params, "client_id");
    if (!clientId)
        return std::unexpected(clientId.error());
    auto client = lookupClient(*clientId);
    if (!client)
        return Refuse("invalid_client", "unknown client_id");
    auto redirectUri = RequiredParam(params, "redirect_uri");
    if (!redirectUri)
        return std::unexpected(redirectUri.error());
    const auto requested = ParseLoopbackUri(*redirectUri);
    if (!requested)
        return Refuse("invalid_request", "redirect_uri is not a loopback http URI");
    // Registered URIs are compared in parsed form, not as text, and one that does not parse
    // matches nothing. The result carries the URI the client asked for, not the registered one,
    // since that is where its listener waits.
    const bool registered = std::any_of(
        client->redirectUris.begin(), client->redirectUris.end(), [&](const std::string& uri) {
            const auto parsed = ParseLoopbackUri(uri);
            return parsed && SameLoopbackRedirect(*parsed, *requested);
        });
    if (!registered)
        return Refuse("invalid_request", "redirect_uri is not registered for this client");
    return KnownRedirect{std::move(*client), std::move(*redirectUri)};
}

// The form carries only the request id; scopes, redirect URI and challenge stay in pending_, so a
// posted form cannot change what was validated. Client name, client id and scopes go through
// HtmlEscape because they end up inside markup.
std::string ConsentPage(const AuthorizationRequest& request, const std::string& requestId) {
    const std::string client =
        HtmlEscape(request.clientName.empty() ? request.code.clientId : request.clientName);
    std::string scopes;
    for (const auto& scope : request.code.scope)
        scopes += "<li>" + HtmlEscape(scope) + "</li>";
    return "<!doctype html><meta charset=utf-8><title>Authorize " + client +
           "</title><h1>Authorize " + client + "</h1><p>" + client +
           " asks for access to this tenant with these scopes:</p><ul>" + scopes +
           "</ul><form method=post action=\"/oauth/authorize\">"
           "<input type=hidden name=request value=\"" +
           HtmlEscape(requestId) +
           "\"><button name=decision value=approve>Approve</button> "
           "<button name=decision value=deny>Deny</button></form>";
}

void RedirectTo(httplib::Response& res, const std::string& location) {
    SetNoStore(res);
    res.status = 302;
    res.set_header("Location", location);
}

}  // namespace

// The status is 400 whatever err carries. Clients whose Accept header mentions application/json
// get the error as JSON, others get a page a person can read.
void ShowAuthorizationErrorPage(const httplib::Request& req, httplib::Response& res,
                                const OAuthError& err) {
    if (req.get_header_value("Accept").find("application/json") != std::string::npos) {
        AnswerOAuthError(res, OAuthError{400, err.error, err.description});
        return;
    }
    SetNoStore(res);
    res.status = 400;
    res.set_content(
        "<!doctype html><meta charset=utf-8><title>Authorization failed</title>"
        "<h1>Authorization failed</h1><p><code>" +
            HtmlEscape(err.error) + "</code>: " + HtmlEscape(err.description) + "</p>",
        "text/html; charset=utf-8");
}

// Empty state and empty issuer mean the field is left out, not sent blank. The status in err is
// not used, as the answer is a 302 in any case.
void RedirectWithError(httplib::Response& res, const std::string& redirectUri,
                       const std::string& state, const std::string& issuer, const OAuthError& err) {
    std::vector<std::pair<std::string, std::string>> fields = {
        {"error", err.error}, {"error_description", err.description}};
    if (!state.empty())
        fields.emplace_back("state", state);
    if (!issuer.empty())
        fields.emplace_back("iss", issuer);
    RedirectTo(res, AppendQuery(redirectUri, fields));
}

// Needs a client and redirect_uri already accepted by IdentifyClient, since it looks up
// redirect_uri without checking that it is there. It changes no stored state; the result holds all
// that approve() needs later, even if that happens in another HTTP request.
OAuthResult<AuthorizationRequest> AuthorizationServer::Impl::validateAuthorization(
    const FormFields& params, const RegisteredClient& client, const httplib::Request& req) const {
    auto responseType = RequiredParam(params, "response_type");
    if (!responseType)
        return std::unexpected(responseType.error());
    if (*responseType != "code" ||
        std::find(client.responseTypes.begin(), client.responseTypes.end(), *responseType) ==
            client.responseTypes.end())
        return Refuse("unsupported_response_type", "only response_type code is supported");

    auto challenge = RequiredParam(params, "code_challenge");
    if (!challenge)
        return Refuse("invalid_request", "code_challenge missing (PKCE is required)");
    // PKCE lets a missing method default to "plain"; here a missing method is refused, because
    // redeemCode compares with an S256 digest only.
    auto method = RequiredParam(params, "code_challenge_method");
    if (!method || *method != "S256")
        return Refuse("invalid_request", "code_challenge_method must be S256");
    if (!WellFormedS256Challenge(*challenge))
        return Refuse("invalid_request", "code_challenge is not a Base64url SHA-256 digest");

    // OAuth merely recommends state, but here it is mandatory, so approve() can add it to the
    // redirect without testing for it.
    auto state = RequiredParam(params, "state");
    if (!state)
        return std::unexpected(state.error());

    auto resource = RequiredParam(params, "resource");
    if (!resource)
        return std::unexpected(resource.error());
    if (*resource != protectedResource(req))
        return Refuse("invalid_target", "resource must be " + protectedResource(req));

    auto scopeText = OptionalParam(params, "scope");
    if (!scopeText)
        return std::unexpected(scopeText.error());
    // Starts from the registered scope and replaces it only with a non-empty subset. For a client
    // registered for "a b", asking for "a" gives "a", leaving scope out or empty gives "a b", and
    // asking for "a c" is refused.
    ScopeList scope = client.scope;
    if (const std::optional<std::string>& text = *scopeText; text.has_value()) {
        const auto requested = ParseScope(*text);
        if (!requested)
            return Refuse("invalid_scope", "scope is malformed");
        if (!ScopeSubset(*requested, client.scope))
            return Refuse("invalid_scope", "scope exceeds what the client was registered for: " +
                                               JoinScope(client.scope));
        if (!requested->empty())
            scope = *requested;
    }

    AuthorizationRequest request;
    request.code.clientId = client.id;
    request.code.redirectUri = params.find("redirect_uri")->second;
    request.code.codeChallenge = std::move(*challenge);
    request.code.resource = std::move(*resource);
    request.code.scope = std::move(scope);
    request.state = std::move(*state);
    // Worked out now and kept with the request, so the redirect after a consent page names the
    // issuer of the original GET even if the form post arrives under another host name.
    request.callbackIss = callbackIss(req);
    request.clientName = client.name;
    return request;
}

void AuthorizationServer::Impl::authorize(const httplib::Request& req, httplib::Response& res) {
    const FormFields& params = req.params;
    const auto known =
        IdentifyClient(params, [this](const std::string& id) { return store_.client(id); });
    if (!known) {
        ShowAuthorizationErrorPage(req, res, known.error());
        return;
    }
    auto request = validateAuthorization(params, known->client, req);
    if (!request) {
        // A repeated or missing state cannot be echoed.
        const auto state = OptionalParam(params, "state");
        const std::string echoed = state ? state->value_or(std::string()) : std::string();
        RedirectWithError(res, known->redirectUri, echoed, callbackIss(req), request.error());
        return;
    }
    if (options_.consent) {
        showConsentPage(res, *request);
        return;
    }
    approve(res, *request);
}

// Shared end of the direct and the consent path. The user is asked for at approval time, not when
// the request is validated, and approvingUser runs without consentMu_ held, so a slow callback
// does not block other consent pages.
void AuthorizationServer::Impl::approve(httplib::Response& res,
                                        const AuthorizationRequest& request) {
    if (!options_.approvingUser) {
        RedirectWithError(res, request.code.redirectUri, request.state, request.callbackIss,
                          {400, "temporarily_unavailable", "no user is set up to approve logins"});
        return;
    }
    // A copy, because it is moved into the store while the redirect URI, state and iss of the
    // request are still needed, both for success and for a failed issue.
    CodeRequest code = request.code;
    code.principal = options_.approvingUser();
    const auto issued = store_.issueCode(std::move(code));
    if (!issued) {
        RedirectWithError(res, request.code.redirectUri, request.state, request.callbackIss,
                          issued.error());
        return;
    }
    std::vector<std::pair<std::string, std::string>> fields = {{"code", *issued},
                                                               {"state", request.state}};
    if (!request.callbackIss.empty())
        fields.emplace_back("iss", request.callbackIss);
    RedirectTo(res, AppendQuery(request.code.redirectUri, fields));
}

void AuthorizationServer::Impl::showConsentPage(httplib::Response& res,
                                                const AuthorizationRequest& request) {
    auto requestId = RandomToken(24);
    if (!requestId) {
        RedirectWithError(res, request.code.redirectUri, request.state, request.callbackIss,
                          {500, "server_error", requestId.error().text()});
        return;
    }
    {
        std::lock_guard lock(consentMu_);
        const auto now = options_.now();
        // Abandoned pages are cleared out whenever another one is shown, so no timer is needed. An
        // expired entry can therefore linger until then, which is why decide() checks the expiry
        // again.
        std::erase_if(pending_, [&](const auto& entry) { return entry.second.expiresAt < now; });
        pending_.emplace(*requestId, PendingConsent{request, now + kConsentLifetime});
    }
    SetNoStore(res);
    // The approval must not be clickable from inside another site's frame.
    res.set_header("X-Frame-Options", "DENY");
    // Browsers that know frame-ancestors follow it instead of X-Frame-Options; the older header
    // covers the rest.
    res.set_header("Content-Security-Policy", "frame-ancestors 'none'");
    res.status = 200;
    res.set_content(ConsentPage(request, *requestId), "text/html; charset=utf-8");
}

// Second half of the consent flow. Until the parked request has been found there is no known
// redirect URI, so errors up to that point are shown on this server; a denial afterwards is
// reported to the client.
void AuthorizationServer::Impl::decide(const httplib::Request& req, httplib::Response& res) {
    if (!HasMediaType(req.get_header_value("Content-Type"), "application/x-www-form-urlencoded")) {
        ShowAuthorizationErrorPage(req, res,
                                   {400, "invalid_request", "the decision must be a form post"});
        return;
    }
    const FormFields fields = ParseForm(req.body);
    const auto requestId = RequiredParam(fields, "request");
    const auto decision = RequiredParam(fields, "decision");
    if (!requestId || !decision || (*decision != "approve" && *decision != "deny")) {
        ShowAuthorizationErrorPage(
            req, res, {400, "invalid_request", "request and decision (approve|deny) are needed"});
        return;
    }
    std::optional<PendingConsent> pending;
    {
        // Finding and removing under one lock makes each request id good for a single decision. If
        // Approve is clicked twice, the second post finds nothing and gets the error page instead
        // of a second code. An expired entry is removed here too.
        std::lock_guard lock(consentMu_);
        const auto it = pending_.find(*requestId);
        if (it != pending_.end()) {
            pending = std::move(it->second);
            pending_.erase(it);
        }
    }
    if (!pending || pending->expiresAt < options_.now()) {
        ShowAuthorizationErrorPage(
            req, res, {400, "invalid_request", "authorization request unknown or expired"});
        return;
    }
    // Refers into the local pending, which outlives the approve() call below.
    const AuthorizationRequest& request = pending->request;
    if (*decision == "deny") {
        RedirectWithError(res, request.code.redirectUri, request.state, request.callbackIss,
                          {400, "access_denied", "the user denied the request"});
        return;
    }
    approve(res, request);
}

}  // namespace shelvora::tenantsim
