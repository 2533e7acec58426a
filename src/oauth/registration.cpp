/*
 * Registers the program as an OAuth client by posting a JSON description of it and reading back a
 * client id and scope. Register() reports separately a failed request, a refusing status, an
 * undecodable answer and a missing id. For a refusal, dcrErrorDetail() prefers the server's
 * structured error and falls back on the raw text. Server text from the body enters that detail
 * only through sanitizeErrorDesc() or safeUpgradeURL().
 */
#include "oauth/registration.hpp"

#include <nlohmann/json.hpp>

#include "core/json_encode.hpp"
#include "oauth/json_fields.hpp"
#include "oauth/sanitize.hpp"

namespace shelvora::oauth {

namespace {

// Applied in Register() and again in dcrErrorDetail(), which can be called on its own. A JSON
// error cut off at this size no longer parses and is shown as raw text.
constexpr std::size_t kErrorBodyLimit = 2048;
constexpr std::size_t kMaxUpgradeURL = 300;

core::Result<std::string> registrationBody(std::string_view redirectURI, std::string_view scope) {
    // A native application (OpenID Connect Dynamic Client Registration): without it, servers
    // treat the client as a web one and match its loopback redirect URI port for port, so a
    // login on a fresh port is refused (RFC 8252 section 7.3 holds only for native clients).
    nlohmann::json body = {
        {"application_type", "native"},
        {"client_name", "Shelvora CLI"},
        {"grant_types", {"authorization_code", "refresh_token"}},
        {"redirect_uris", {std::string(redirectURI)}},
        {"response_types", {"code"}},
        {"token_endpoint_auth_method", "none"},
    };
    // Without a requested scope the member is left out instead of being sent as an empty string.
    if (!scope.empty())
        body["scope"] = std::string(scope);
    // nlohmann::json keeps members in key order, which is the order the body is written in.
    return core::json::Encode(body);
}

}  // namespace

core::Result<RegisterResult> Register(const core::Context& ctx, const HTTPClient& httpc,
                                      const Endpoints& endpoints, std::string_view redirectURI,
                                      std::string_view scope) {
    if (endpoints.Registration.empty())
        return core::Fail("oauth: no registration endpoint");
    auto body = registrationBody(redirectURI, scope);
    if (!body)
        return core::Fail(core::Wrap("oauth: DCR", body.error()));
    http::Request request;
    request.method = "POST";
    request.url = endpoints.Registration;
    request.headers.set("Content-Type", "application/json");
    request.headers.set("Accept", "application/json");
    request.body = http::Body::FromBytes(std::move(*body));

    auto response = httpc.Do(ctx, std::move(request));
    if (!response)
        return core::Fail(core::Wrap("oauth: DCR", response.error()));
    // Any 2xx is accepted, not just the 201 that the registration standard names.
    if (response->status < 200 || response->status > 299) {
        std::string_view errorBody = response->body;
        return core::Fail("oauth: DCR status " + std::to_string(response->status) +
                          dcrErrorDetail(errorBody.substr(0, kErrorBodyLimit)));
    }
    RegisterResult result;
    const http::Response& answer = *response;
    // When the answer carries a body error, that error is reported and the text is not decoded, so
    // an incomplete body cannot supply a client id.
    auto decoded = answer.bodyError
                       ? core::Status(core::Fail(*answer.bodyError))
                       : detail::decodeFields(answer.body, {{"client_id", &result.ClientID},
                                                            {"scope", &result.Scope}});
    if (!decoded)
        return core::Fail(core::Wrap("oauth: DCR decode", decoded.error()));
    // Decoding leaves the target alone for an absent or null member, so this one test covers
    // absent, null and empty ids. An empty scope is no error.
    if (result.ClientID.empty())
        return core::Fail("oauth: DCR returned no client_id");
    return result;
}

std::string dcrErrorDetail(std::string_view body) {
    body = body.substr(0, kErrorBodyLimit);
    if (body.empty())
        return "";
    std::string code, description, upgradeURL;
    // Both conditions are needed: {"error": 5} fails to decode, while {"message": "no"} decodes
    // but leaves `code` empty, and both go on to the raw text below. With error
    // "invalid_redirect_uri" and description "bad port" the result is ": invalid_redirect_uri (bad
    // port)".
    if (detail::decodeFields(body, {{"error", &code},
                                    {"error_description", &description},
                                    {"upgrade_url", &upgradeURL}}) &&
        !code.empty()) {
        std::string detail = ": " + sanitizeErrorDesc(code);
        if (auto text = sanitizeErrorDesc(description); !text.empty())
            detail += " (" + text + ")";
        if (auto link = safeUpgradeURL(upgradeURL); !link.empty())
            detail += " \u2014 see " + link + " to upgrade";
        return detail;
    }
    if (auto text = sanitizeErrorDesc(body); !text.empty())
        return ": " + text;
    return "";
}

std::string safeUpgradeURL(std::string_view text) {
    if (text.empty() || text.size() > kMaxUpgradeURL)
        return "";
    // Bytes above 127 are refused whether char is signed or not: negative values fail the first
    // test, large ones the second.
    for (char c : text)
        if (c < 33 || c > 126)
            return "";
    // User information before an "@" can make a link look as if it led to another host, so such
    // links are refused.
    auto parsed = http::ParseURL(text);
    if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https") ||
        parsed->hostname().empty() || parsed->hasUserInfo)
        return "";
    // The text is returned as received, not rebuilt from its parsed parts, so the character check
    // above must cover all that is shown.
    return std::string(text);
}

}  // namespace shelvora::oauth
