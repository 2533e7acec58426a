#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace shelvora::auth {

// The keychain record of one context, stored as JSON text. OAuth logins fill the token
// members, Basic logins the user name and password.
struct TokenBlob {
    int V = 0;  // record format version; saved as 1 when 0
    std::string AccessToken;
    std::string RefreshToken;
    std::string Expiry;  // RFC 3339 in UTC, whole seconds, "Z"
    std::string Issuer;
    std::string ClientID;
    std::string Username;
    std::string Password;

    bool operator==(const TokenBlob&) const = default;
};

// Keys in field order; `v` and `access_token` always, the others only when not empty. Text
// that is not UTF-8 is refused rather than altered.
core::Result<std::string> EncodeTokenBlob(const TokenBlob& blob);
// Unknown keys are ignored and missing ones (or null) stay empty; a value of the wrong kind is
// an error, as is text that is not a JSON object.
core::Result<TokenBlob> DecodeTokenBlob(std::string_view json);

}  // namespace shelvora::auth
