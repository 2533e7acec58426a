#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "oauth/endpoints.hpp"

namespace shelvora::oauth {

// The token endpoint refused the code or the refresh token ("oauth: invalid_grant").
const core::Error& ErrInvalidGrant();

// One token request (RFC 6749 section 4.1.3 or 6): empty members are left out of the form.
struct ExchangeRequest {
    std::string GrantType;  // "authorization_code" or "refresh_token"
    std::string Code;
    std::string RedirectURI;
    std::string CodeVerifier;
    std::string RefreshToken;
    std::string ClientID;
    std::string Resource;  // RFC 8707 resource indicator
    std::string Scope;
};

struct TokenResponse {
    std::string AccessToken;
    std::string RefreshToken;
    std::string TokenType;
    std::string Scope;
    std::int64_t ExpiresIn = 0;  // seconds
};

// Posts the form to the token endpoint as a public client (no client authentication).
core::Result<TokenResponse> Exchange(const core::Context& ctx, const HTTPClient& httpc,
                                     const Endpoints& endpoints, const ExchangeRequest& request);

// Revokes `token` (RFC 7009); without a revocation endpoint there is nothing to do.
core::Status Revoke(const core::Context& ctx, const HTTPClient& httpc, const Endpoints& endpoints,
                    std::string_view token, std::string_view clientID);

}  // namespace shelvora::oauth
