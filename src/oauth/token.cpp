/*
 * Exchanges grants for tokens and revokes tokens, both by form-encoded POST requests. Exchange()
 * sends whichever optional fields the caller filled in, so one function serves different grant
 * types. Its 200 answers are decoded into tokens and other statuses become errors, with a refused
 * grant given its own error value so that callers can tell it apart.
 */
#include "oauth/token.hpp"

#include "oauth/json_fields.hpp"

namespace shelvora::oauth {

namespace {

// 1 MiB (1048576 bytes). Successful answers are read through limitedBody(), while error bodies are
// simply cut at this size before decoding.
constexpr std::size_t kTokenAnswerLimit = 1 << 20;

http::Request formPost(const std::string& url, const http::Query& fields) {
    http::Request request;
    request.method = "POST";
    request.url = url;
    request.headers.set("Content-Type", "application/x-www-form-urlencoded");
    request.body = http::Body::FromBytes(http::EncodeQuery(fields));
    return request;
}

// Keeps parameters that do not belong to a grant out of the form: a request with an empty Code
// sends no `code` at all.
void addIfSet(http::Query& fields, std::string key, const std::string& value) {
    if (!value.empty())
        fields[std::move(key)] = {value};
}

core::Result<TokenResponse> decodeTokens(const http::Response& response) {
    TokenResponse tokens;
    auto body = detail::limitedBody(response, kTokenAnswerLimit);
    // A body that could not be obtained and one that does not decode end in the same "token
    // decode" error. Absent or null members leave the defaults of TokenResponse in place.
    auto decoded = body ? detail::decodeFields(*body, {{"access_token", &tokens.AccessToken},
                                                       {"refresh_token", &tokens.RefreshToken},
                                                       {"token_type", &tokens.TokenType},
                                                       {"scope", &tokens.Scope},
                                                       {"expires_in", &tokens.ExpiresIn}})
                        : core::Status(core::Fail(body.error()));
    if (!decoded)
        return core::Fail(core::Wrap("oauth: token decode", decoded.error()));
    // The access token is the one member required here; an answer without the others is accepted.
    if (tokens.AccessToken.empty())
        return core::Fail("oauth: token response missing access_token");
    return tokens;
}

}  // namespace

const core::Error& ErrInvalidGrant() {
    // Built on first use, which the language makes thread-safe, and the same object is returned on
    // later calls.
    static const core::Error err("oauth: invalid_grant");
    return err;
}

core::Result<TokenResponse> Exchange(const core::Context& ctx, const HTTPClient& httpc,
                                     const Endpoints& endpoints, const ExchangeRequest& request) {
    // These two are sent even when empty, unlike the optional fields below.
    http::Query fields{{"grant_type", {request.GrantType}}, {"client_id", {request.ClientID}}};
    addIfSet(fields, "code", request.Code);
    addIfSet(fields, "redirect_uri", request.RedirectURI);
    addIfSet(fields, "code_verifier", request.CodeVerifier);
    addIfSet(fields, "refresh_token", request.RefreshToken);
    addIfSet(fields, "resource", request.Resource);
    addIfSet(fields, "scope", request.Scope);
    http::Request post = formPost(endpoints.Token, fields);
    post.headers.set("Accept", "application/json");

    auto response = httpc.Do(ctx, std::move(post));
    if (!response)
        return core::Fail(core::Wrap("oauth: token request", response.error()));
    // Only 200 counts as success, narrower than the 2xx range Revoke() accepts.
    if (response->status == 200)
        return decodeTokens(*response);

    std::string error;
    std::string_view body = response->body;
    // Any answer but a usable error body leaves `error` empty; the status still tells.
    (void)detail::decodeFields(body.substr(0, kTokenAnswerLimit), {{"error", &error}});
    // Tested whatever the status, so 400 and 401 are treated alike. Another code is put in the
    // text: 401 with "invalid_client" gives "oauth: token endpoint status 401: invalid_client".
    if (error == "invalid_grant")
        return core::Fail(ErrInvalidGrant());
    return core::Fail("oauth: token endpoint status " + std::to_string(response->status) + ": " +
                      error);
}

core::Status Revoke(const core::Context& ctx, const HTTPClient& httpc, const Endpoints& endpoints,
                    std::string_view token, std::string_view clientID) {
    // Without a revocation endpoint there is nothing to call, and that counts as success, so an OK
    // status does not prove that the server revoked the token.
    if (endpoints.Revocation.empty())
        return {};
    auto response = httpc.Do(
        ctx, formPost(endpoints.Revocation,
                      {{"client_id", {std::string(clientID)}}, {"token", {std::string(token)}}}));
    if (!response)
        return core::Fail(core::Wrap("oauth: revoke", response.error()));
    // The error names only the status; the answer's body is not read for details.
    if (response->status < 200 || response->status > 299)
        return core::Fail("oauth: revoke status " + std::to_string(response->status));
    return {};
}

}  // namespace shelvora::oauth
