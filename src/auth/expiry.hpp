#pragma once

#include <algorithm>
#include <cstdint>

#include "core/time.hpp"

namespace shelvora::auth {

// When a token that lives `expiresIn` seconds from `now` expires. A lifetime beyond a century
// is nonsense and would overflow the clock's range; a negative one counts as none.
inline core::SystemTime expiryAfter(core::SystemTime now, std::int64_t expiresIn) {
    constexpr std::int64_t maxExpiresIn = 100LL * 365 * 24 * 3600;
    return now + std::chrono::seconds(std::clamp<std::int64_t>(expiresIn, 0, maxExpiresIn));
}

}  // namespace shelvora::auth
