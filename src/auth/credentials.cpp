#include "auth/credentials.hpp"

#include <openssl/evp.h>

namespace shelvora::auth {

namespace {

std::string base64(std::string_view data) {
    std::string out(4 * ((data.size() + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(data.data()),
                            static_cast<int>(data.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace

void bearerCred::Apply(http::Request& request) const {
    request.headers.set("Authorization", "Bearer " + token_);
}

void basicCred::Apply(http::Request& request) const {
    request.headers.set("Authorization", "Basic " + base64(username_ + ":" + password_));
}

}  // namespace shelvora::auth
