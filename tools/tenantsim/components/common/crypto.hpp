#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace shelvora::tenantsim {

// `bytes` bytes from the operating system's CSPRNG, as URL-safe Base64 without padding.
core::Result<std::string> RandomToken(std::size_t bytes);

// The raw 32-byte SHA-256 digest of `data`.
std::string Sha256(std::string_view data);

std::string Base64(std::string_view data);
// URL-safe alphabet, no padding (RFC 4648 §5).
std::string Base64Url(std::string_view data);

std::string HexEncode(std::string_view data);

// Comparison whose duration does not depend on where the texts differ.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

}  // namespace shelvora::tenantsim
