#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "oauth/endpoints.hpp"

namespace shelvora::oauth::detail {

// The process-wide discovery cache: issuer (without trailing slashes) to its endpoints. Safe
// for concurrent readers and writers; of two discoveries of one issuer the later store wins.
std::optional<Endpoints> cachedEndpoints(std::string_view issuer);
void cacheEndpoints(const Endpoints& endpoints);

}  // namespace shelvora::oauth::detail
