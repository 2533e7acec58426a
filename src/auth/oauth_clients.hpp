#pragma once

#include <memory>
#include <ostream>

#include "core/env.hpp"
#include "oauth/http_client.hpp"

namespace shelvora::auth {

// `env`, or the process environment when none was handed in.
const core::Env& envOrProcess(const core::Env* env);

// `given`, or a fresh OAuthHTTPClient with the debug flag and `out`.
std::shared_ptr<const oauth::HTTPClient> clientOrDefault(
    std::shared_ptr<const oauth::HTTPClient> given, bool debug, std::ostream& out,
    const core::Env& env);

}  // namespace shelvora::auth
