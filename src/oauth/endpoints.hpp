#pragma once

#include <string>
#include <string_view>

#include "core/context.hpp"
#include "core/result.hpp"
#include "http/url.hpp"
#include "oauth/http_client.hpp"

namespace shelvora::oauth {

// Where the tenant's authorization server takes each step, and what it promises.
struct Endpoints {
    std::string Issuer;  // without trailing slashes
    std::string Authorization;
    std::string Token;
    std::string Registration;  // may be empty
    std::string Revocation;    // may be empty
    std::string Audience;      // resource indicator of the tenant API, sent as `resource`
    bool IssParam = false;     // the server puts `iss` into authorization responses (RFC 9207)

    bool operator==(const Endpoints&) const = default;
};

// The endpoints of `issuer` (an https URL): its authorization-server metadata (RFC 8414),
// checked to name this issuer and to keep every endpoint on its origin, with the API's
// resource indicator from its protected-resource metadata (RFC 9728). A missing or unreachable
// metadata document means the fixed layout of FallbackEndpoints. Results are kept for the life
// of the process, per issuer without trailing slashes; failures are not.
core::Result<Endpoints> Discover(const core::Context& ctx, const HTTPClient& httpc,
                                 std::string_view issuer);

// The fixed layout under the issuer: /oauth/authorize, /oauth/token, /oauth/revoke and
// /oauth/clients, the audience /api/v3, no `iss` in callbacks.
Endpoints FallbackEndpoints(std::string_view issuer);

// Completes `endpoints` with the API's resource indicator: the issuer + "/api/v3" unless the
// protected-resource metadata declares it (trailing slashes allowed); a document declaring
// another resource is an error, a missing or unreadable one is not.
core::Status resolvePRM(const core::Context& ctx, const HTTPClient& httpc, std::string_view issuer,
                        Endpoints& endpoints);

// Nothing when `endpoint` is an https URL on the issuer's host and port exactly.
core::Status sameOriginHTTPS(const http::URL& issuer, std::string_view endpoint);

namespace detail {

// Forgets every discovered issuer (tests start from an empty cache).
void clearDiscoveryCache();

}  // namespace detail

}  // namespace shelvora::oauth
