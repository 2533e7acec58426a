/*
 * Serves token and revocation requests: both read a form body, identify a public client by its
 * client_id and hand the work to store_. exchange checks the request in a fixed order, stops at
 * the first refusal and ends in redeemCode or refresh; token turns the result into the answer. The
 * store consumes a code on the first attempt to redeem it, so the form checks come before that
 * call, and a request with a missing parameter does not use the code up.
 */
#include <algorithm>
#include <nlohmann/json.hpp>

#include "components/common/answer.hpp"
#include "components/common/form.hpp"
#include "components/oauth/server_impl.hpp"

namespace shelvora::tenantsim {
namespace {

// code-verifier = 43*128 unreserved characters.
bool WellFormedVerifier(std::string_view verifier) {
    return verifier.size() >= 43 && verifier.size() <= 128 &&
           std::all_of(verifier.begin(), verifier.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
           });
}

OAuthResult<FormFields> FormBody(const httplib::Request& req) {
    if (!HasMediaType(req.get_header_value("Content-Type"), "application/x-www-form-urlencoded"))
        return Refuse("invalid_request", "the body must be application/x-www-form-urlencoded");
    return ParseForm(req.body);
}

// Carries an error from one OAuthResult into another with a different value type. Call it only
// after seeing that `failed` holds no value, because error() on a success is undefined.
template <class T>
std::unexpected<OAuthError> Pass(const OAuthResult<T>& failed) {
    return std::unexpected(failed.error());
}

}  // namespace

OAuthResult<RegisteredClient> AuthorizationServer::Impl::publicClient(
    const httplib::Request& req, const FormFields& fields) const {
    // Credentials are refused rather than ignored, even next to a valid client_id. This and an
    // unknown client answer 401, while a missing client_id gets the default 400 of RequiredParam.
    if (req.has_header("Authorization") || fields.count("client_secret") > 0)
        return Refuse("invalid_client", "clients here are public and send no credentials", 401);
    auto clientId = RequiredParam(fields, "client_id");
    if (!clientId)
        return Pass(clientId);
    auto client = store_.client(*clientId);
    if (!client)
        return Refuse("invalid_client", "unknown client_id", 401);
    return std::move(*client);
}

OAuthResult<TokenPair> AuthorizationServer::Impl::exchange(const httplib::Request& req) {
    auto fields = FormBody(req);
    if (!fields)
        return Pass(fields);
    auto grantType = RequiredParam(*fields, "grant_type");
    if (!grantType)
        return Pass(grantType);
    auto client = publicClient(req, *fields);
    if (!client)
        return Pass(client);
    // Two refusals are kept apart: a grant type the server does not handle is
    // unsupported_grant_type, while refresh_token from a client registered for authorization_code
    // alone is unauthorized_client.
    if (*grantType != "authorization_code" && *grantType != "refresh_token")
        return Refuse("unsupported_grant_type", "grant_type " + *grantType + " is not supported");
    if (std::find(client->grantTypes.begin(), client->grantTypes.end(), *grantType) ==
        client->grantTypes.end())
        return Refuse("unauthorized_client",
                      "the client did not register the grant type " + *grantType);

    if (*grantType == "authorization_code") {
        auto code = RequiredParam(*fields, "code");
        if (!code)
            return Pass(code);
        auto redirectUri = RequiredParam(*fields, "redirect_uri");
        if (!redirectUri)
            return Pass(redirectUri);
        auto verifier = RequiredParam(*fields, "code_verifier");
        if (!verifier)
            return Pass(verifier);
        // A verifier of 42 characters stops here, before the store sees the code, so the client
        // can still redeem it with a proper one.
        if (!WellFormedVerifier(*verifier))
            return Refuse("invalid_request",
                          "code_verifier must be 43 to 128 unreserved characters");
        auto resource = RequiredParam(*fields, "resource");
        if (!resource)
            return Pass(resource);
        return store_.redeemCode(*code, client->id, *redirectUri, *verifier, *resource);
    }

    auto refreshToken = RequiredParam(*fields, "refresh_token");
    if (!refreshToken)
        return Pass(refreshToken);
    auto resource = OptionalParam(*fields, "resource");
    if (!resource)
        return Pass(resource);
    auto scopeText = OptionalParam(*fields, "scope");
    if (!scopeText)
        return Pass(scopeText);
    // An absent scope stays nullopt, which tells refresh that none was given. An empty value, as
    // in scope=, becomes an empty list instead and counts as given.
    std::optional<ScopeList> scope;
    if (const std::optional<std::string>& text = *scopeText; text.has_value()) {
        scope = ParseScope(*text);
        if (!scope)
            return Refuse("invalid_scope", "scope is malformed");
    }
    return store_.refresh(*refreshToken, client->id, *resource, scope);
}

void AuthorizationServer::Impl::token(const httplib::Request& req, httplib::Response& res) {
    const auto tokens = exchange(req);
    if (!tokens) {
        AnswerOAuthError(res, tokens.error());
        return;
    }
    SetNoStore(res);
    AnswerJson(res, 200,
               {
                   {"access_token", tokens->accessToken},
                   {"token_type", "Bearer"},
                   {"expires_in", tokens->expiresIn.count()},
                   {"refresh_token", tokens->refreshToken},
                   {"scope", JoinScope(tokens->scope)},
               });
}

void AuthorizationServer::Impl::revoke(const httplib::Request& req, httplib::Response& res) {
    // The lambda lets each step return early while its refusals still meet in the one error answer
    // below.
    const auto outcome = [&]() -> OAuthResult<void> {
        auto fields = FormBody(req);
        if (!fields)
            return Pass(fields);
        auto token = RequiredParam(*fields, "token");
        if (!token)
            return Pass(token);
        auto client = publicClient(req, *fields);
        if (!client)
            return Pass(client);
        return store_.revoke(*token, client->id);
    }();
    if (!outcome) {
        AnswerOAuthError(res, outcome.error());
        return;
    }
    // An unknown token ends here as well, since the store counts it as a success; the answer does
    // not tell the client whether the token existed.
    res.status = 200;
}

}  // namespace shelvora::tenantsim
