#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "http/message.hpp"
#include "http/url.hpp"

namespace shelvora::client {

// The redirect policy: same host (and port) as the first request, never from https down to
// anything else, at most 10 hops. `via` holds the requests made so far, the caller's first.
std::optional<core::Error> safeRedirect(const http::URL& next, const std::vector<http::URL>& via);

// Decides whether a redirect to `next` may be followed; an error refuses it.
using RedirectPolicy = std::function<std::optional<core::Error>(const http::URL& next,
                                                                const std::vector<http::URL>& via)>;

// The policy of plain file downloads, which carry no credential and whose storage may hand a
// request on to another host (a region, a CDN): any host, at most 10 hops.
std::optional<core::Error> AnyHostRedirect(const http::URL& next,
                                           const std::vector<http::URL>& via);

// Sends the request through `transport` and follows redirects itself, each hop through the
// whole chain and under `policy`. A failure comes back as "<Method> "<url>": <cause>", the
// cause being the error underneath.
core::Result<http::Response> sendFollowingRedirects(http::Transport& transport,
                                                    const http::Request& request,
                                                    const RedirectPolicy& policy = safeRedirect);

}  // namespace shelvora::client
