/*
 * Trades a stored refresh token for new tokens in two steps, endpoint discovery from the stored
 * issuer and then the token request. Both use one HTTP client, built on first use and kept for
 * later calls.
 */
#include "auth/oauth_refresher.hpp"

#include "auth/oauth_http.hpp"
#include "oauth/token.hpp"

namespace shelvora::auth {

const oauth::HTTPClient& oauthRefresher::client() const {
    // Concurrent first callers wait for one build; if the factory throws, the flag stays unset and
    // the next call tries again.
    std::call_once(built_, [this] { client_.emplace(makeClient_()); });
    return *client_;  // NOLINT(bugprone-unchecked-optional-access): call_once engaged it
}

core::Result<RefreshedTokens> oauthRefresher::Exchange(const core::Context& ctx,
                                                       const TokenBlob& stored) const {
    auto endpoints = oauth::Discover(ctx, client(), stored.Issuer);
    if (!endpoints)
        return core::Fail(endpoints.error());
    oauth::ExchangeRequest request;
    request.GrantType = "refresh_token";
    request.RefreshToken = stored.RefreshToken;
    request.ClientID = stored.ClientID;
    // The resource comes from the discovered endpoints, which is one more reason discovery runs
    // first.
    request.Resource = endpoints->Audience;
    auto tokens = oauth::Exchange(ctx, client(), *endpoints, request);
    if (!tokens)
        return core::Fail(tokens.error());
    return RefreshedTokens{tokens->AccessToken, tokens->RefreshToken, tokens->ExpiresIn};
}

bool oauthRefresher::IsInvalidGrant(const core::Error& err) const {
    return core::Is(err, oauth::ErrInvalidGrant());
}

std::shared_ptr<const TokenRefresher> NewOAuthRefresher(const core::Env& env) {
    // The lambda keeps a reference to `env` and reads it at the first exchange, not here.
    return std::make_shared<oauthRefresher>(
        [&env] { return OAuthHTTPClient(/*debug=*/false, nullptr, env); });
}

}  // namespace shelvora::auth
