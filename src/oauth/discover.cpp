/*
 * Finds an issuer's OAuth endpoints. Discover checks the issuer, looks in the cache, then fetches
 * the server metadata, which must name the same issuer and stay on its origin before any of it is
 * used. resolvePRM then settles the audience from a second document. A result is cached only after
 * these steps have succeeded, or when the fixed layout takes the place of the metadata.
 */
#include "core/text.hpp"
#include "oauth/discovery_cache.hpp"
#include "oauth/endpoints.hpp"
#include "oauth/json_fields.hpp"
#include "oauth/text_util.hpp"

namespace shelvora::oauth {

namespace {

// 1 MiB (1,048,576 bytes), applied to each of the two metadata documents. An object cut off at
// this point is incomplete and fails to decode.
constexpr std::size_t kMetadataLimit = 1 << 20;

http::Request getRequest(std::string url) {
    http::Request request;
    request.method = "GET";
    request.url = std::move(url);
    return request;
}

// The members of RFC 8414 metadata this client uses.
struct serverMetadata {
    std::string issuer;
    std::string authorization;
    std::string token;
    std::string registration;
    std::string revocation;
    bool issParam = false;
};

core::Result<serverMetadata> decodeServerMetadata(const http::Response& response) {
    auto body = detail::limitedBody(response, kMetadataLimit);
    if (!body)
        return core::Fail(core::Wrap("oauth: discovery decode", body.error()));
    // Members the document leaves out keep these initial values: empty strings and false.
    serverMetadata meta;
    auto decoded = detail::decodeFields(
        *body, {{"issuer", &meta.issuer},
                {"authorization_endpoint", &meta.authorization},
                {"token_endpoint", &meta.token},
                {"registration_endpoint", &meta.registration},
                {"revocation_endpoint", &meta.revocation},
                {"authorization_response_iss_parameter_supported", &meta.issParam}});
    if (!decoded)
        return core::Fail(core::Wrap("oauth: discovery decode", decoded.error()));
    return meta;
}

// Every endpoint the metadata names must live on the issuer's own https origin: a document
// that sends the token or a refresh token elsewhere is refused, not followed.
core::Status checkSameOrigin(std::string_view issuer, const serverMetadata& meta) {
    auto parsed = http::ParseURL(issuer);
    if (!parsed)
        return core::Fail(parsed.error());
    const std::pair<std::string_view, const std::string*> named[] = {
        {"authorization_endpoint", &meta.authorization},
        {"token_endpoint", &meta.token},
        {"registration_endpoint", &meta.registration},
        {"revocation_endpoint", &meta.revocation},
    };
    for (const auto& [member, url] : named) {
        // An endpoint the server does not name has no origin to check.
        if (url->empty())
            continue;
        // The cause is wrapped as well as quoted, so callers can still reach it behind the longer
        // message.
        if (auto st = sameOriginHTTPS(*parsed, *url); !st)
            return core::Fail(core::Error::wrapping(
                "oauth: " + std::string(member) + " not same-origin https: " + st.error().text(),
                st.error()));
    }
    return {};
}

}  // namespace

core::Result<Endpoints> Discover(const core::Context& ctx, const HTTPClient& httpc,
                                 std::string_view issuer) {
    auto parsed = http::ParseURL(issuer);
    // Checked before the cache and the network, so plain http or a missing host never leads to a
    // request.
    if (!parsed || parsed->scheme != "https" || parsed->host.empty())
        return core::Fail("oauth: issuer must be an https URL: " + core::Quote(issuer));
    // The trimmed form is the cache key and the base of every URL built below; spellings that
    // differ only in trailing slashes share one entry.
    const std::string iss = detail::trimTrailingSlashes(issuer);
    if (auto cached = detail::cachedEndpoints(iss))
        return *cached;

    const std::string wellKnown = iss + "/.well-known/oauth-authorization-server";
    auto response = httpc.Do(ctx, getRequest(wellKnown));
    // No answer at all counts the same as a 404. Other statuses besides 200 are errors and leave
    // the cache untouched, so a later call asks again.
    if (!response || response->status == 404) {
        Endpoints fallback = FallbackEndpoints(iss);
        detail::cacheEndpoints(fallback);
        return fallback;
    }
    if (response->status != 200)
        return core::Fail("oauth: discovery " + wellKnown + ": status " +
                          std::to_string(response->status));

    auto meta = decodeServerMetadata(*response);
    if (!meta)
        return core::Fail(meta.error());
    // Both sides are trimmed, so a trailing slash in the document does not matter. A document
    // without an issuer is refused here too.
    if (detail::trimTrailingSlashes(meta->issuer) != iss)
        return core::Fail("oauth: metadata issuer " + core::Quote(meta->issuer) + " != expected " +
                          core::Quote(iss));
    // Has to come before the endpoints are copied and cached, since a cached entry is returned
    // without another check.
    if (auto st = checkSameOrigin(iss, *meta); !st)
        return core::Fail(st.error());

    // The values follow the member order of Endpoints. Audience is left for resolvePRM to fill in.
    Endpoints endpoints{iss, meta->authorization, meta->token, meta->registration, meta->revocation,
                        "",  meta->issParam};
    if (auto st = resolvePRM(ctx, httpc, iss, endpoints); !st)
        return core::Fail(st.error());
    // The only endpoint with a default here, and it lies under the issuer itself, so it needs no
    // origin check. The others stay empty when the metadata omits them.
    if (endpoints.Token.empty())
        endpoints.Token = iss + "/oauth/token";
    detail::cacheEndpoints(endpoints);
    return endpoints;
}

Endpoints FallbackEndpoints(std::string_view issuer) {
    const std::string iss = detail::trimTrailingSlashes(issuer);
    return Endpoints{iss,
                     iss + "/oauth/authorize",
                     iss + "/oauth/token",
                     iss + "/oauth/clients",
                     iss + "/oauth/revoke",
                     iss + "/api/v3",
                     false};
}

core::Status resolvePRM(const core::Context& ctx, const HTTPClient& httpc, std::string_view issuer,
                        Endpoints& endpoints) {
    // Plain concatenation, so the issuer must come without trailing slashes, as Discover passes
    // it.
    const std::string audience = std::string(issuer) + "/api/v3";
    // Set before the request, so each early return below leaves a usable audience behind.
    endpoints.Audience = audience;
    // RFC 9728: the well-known name goes between the origin and the resource's path.
    const std::string metadataURL =
        std::string(issuer) + "/.well-known/oauth-protected-resource" + "/api/v3";
    auto response = httpc.Do(ctx, getRequest(metadataURL));
    if (!response || response->status != 200)
        return {};
    auto body = detail::limitedBody(*response, kMetadataLimit);
    if (!body)
        return {};
    std::string resource;
    // A document that does not decode or names no resource is treated like a missing one; only a
    // readable, different resource is an error.
    if (!detail::decodeFields(*body, {{"resource", &resource}}) || resource.empty())
        return {};
    if (detail::trimTrailingSlashes(resource) != audience)
        return core::Fail("oauth: protected-resource metadata " + metadataURL +
                          " declares resource " + core::Quote(resource) + ", want " +
                          core::Quote(audience));
    // Keeps the server's own spelling: if it declares the audience with a trailing slash, the
    // slash is kept.
    endpoints.Audience = resource;
    return {};
}

core::Status sameOriginHTTPS(const http::URL& issuer, std::string_view endpoint) {
    auto parsed = http::ParseURL(endpoint);
    if (!parsed)
        return core::Fail(parsed.error());
    // The scheme is checked for the endpoint only; Discover has already required https of the
    // issuer.
    if (parsed->scheme != "https" || parsed->host != issuer.host)
        return core::Fail("endpoint " + core::Quote(endpoint) + " is not https same-origin as " +
                          issuer.host);
    return {};
}

}  // namespace shelvora::oauth
