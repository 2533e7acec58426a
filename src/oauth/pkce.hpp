#pragma once

#include <cstddef>
#include <string>

#include "core/result.hpp"

namespace shelvora::oauth {

// One authorization request's secrets (RFC 7636, method S256), each 43 URL-safe characters.
struct PKCE {
    std::string Verifier;
    std::string Challenge;  // Base64url of SHA-256 of the verifier
    std::string State;      // drawn separately from the verifier
};

core::Result<PKCE> NewPKCE();

// `n` bytes from the system's cryptographic random source, Base64url without padding.
core::Result<std::string> randB64(std::size_t n);

namespace detail {

// The S256 challenge of a verifier.
std::string s256Challenge(std::string_view verifier);

}  // namespace detail

}  // namespace shelvora::oauth
