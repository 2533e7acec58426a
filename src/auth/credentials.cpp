/*
 * Formats the Authorization header: a bearer token goes in unchanged, while username and password
 * are joined by a colon and Base64-encoded.
 */
#include "auth/credentials.hpp"

#include "core/base64.hpp"

namespace shelvora::auth {

void bearerCred::Apply(http::Request& request) const {
    request.headers.set("Authorization", "Bearer " + token_);
}

void basicCred::Apply(http::Request& request) const {
    request.headers.set("Authorization",
                        "Basic " + core::Base64Encode(username_ + ":" + password_));
}

}  // namespace shelvora::auth
