#pragma once

#include <optional>
#include <vector>

#include "http/message.hpp"
#include "http/url.hpp"

namespace shelvora::client {

// The redirect policy: same host (and port) as the first request, never from https down to
// anything else, at most 10 hops. `via` holds the requests made so far, the caller's first.
std::optional<core::Error> safeRedirect(const http::URL& next, const std::vector<http::URL>& via);

// Sends the request through `transport` and follows redirects itself, each hop through the
// whole chain and under safeRedirect. A failure comes back as "<Method> "<url>": <cause>".
core::Result<http::Response> sendFollowingRedirects(http::Transport& transport,
                                                    const http::Request& request);

}  // namespace shelvora::client
