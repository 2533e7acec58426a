/*
 * Handles dynamic client registration: checks the JSON metadata a client sends, fills in defaults,
 * stores the client and answers with what was registered. Unless a configured upgrade URL turns
 * the request away first, registerClient has validateRegistration run the checks in turn, and the
 * first refusal becomes the error answer. Storing the client is the last step of validation, so a
 * refused request leaves nothing behind. The 201 body is built from the stored client and so
 * carries the id and issue time the store assigned.
 */
#include <algorithm>
#include <nlohmann/json.hpp>

#include "components/common/answer.hpp"
#include "components/common/form.hpp"
#include "components/oauth/loopback_uri.hpp"
#include "components/oauth/server_impl.hpp"

namespace shelvora::tenantsim {
namespace {

using nlohmann::json;

auto BadMetadata(std::string description) {
    return Refuse("invalid_client_metadata", std::move(description));
}

// An optional array member of strings, each one of `allowed`; absent gives `fallback`.
OAuthResult<std::vector<std::string>> StringSet(const json& body, const std::string& member,
                                                const std::vector<std::string>& allowed,
                                                std::vector<std::string> fallback) {
    // The body is const, and the const operator[] of nlohmann::json must not be given a missing
    // key, so contains has to come first.
    if (!body.contains(member))
        return fallback;
    const json& value = body[member];
    if (!value.is_array() || value.empty())
        return BadMetadata(member + " must be a non-empty array of strings");
    std::vector<std::string> out;
    for (const json& item : value) {
        if (!item.is_string())
            return BadMetadata(member + " must be a non-empty array of strings");
        const std::string text = item.get<std::string>();
        if (std::find(allowed.begin(), allowed.end(), text) == allowed.end())
            // NOLINTNEXTLINE(performance-inefficient-string-concatenation): once, on the way out
            return BadMetadata(member + " value " + text + " is not supported");
        // Repeated values collapse into the first one and the order is kept: ["code", "code"]
        // gives ["code"].
        if (std::find(out.begin(), out.end(), text) == out.end())
            out.push_back(text);
    }
    return out;
}

bool Holds(const std::vector<std::string>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

OAuthResult<std::vector<std::string>> RedirectUris(const json& body) {
    if (!body.contains("redirect_uris"))
        return Refuse("invalid_redirect_uri", "redirect_uris missing");
    const json& value = body["redirect_uris"];
    if (!value.is_array() || value.empty())
        return Refuse("invalid_redirect_uri", "redirect_uris must be a non-empty array");
    std::vector<std::string> uris;
    for (const json& item : value) {
        // The type test must come first, because get<std::string>() throws on any other JSON type.
        // One bad entry refuses the whole list.
        if (!item.is_string() || !ParseLoopbackUri(item.get<std::string>()))
            return Refuse("invalid_redirect_uri",
                          "redirect URIs must be http URIs on 127.0.0.1 or [::1] with a path: " +
                              item.dump());
        // The URI is stored as it was sent, port included; the parsed form serves only as the
        // check.
        uris.push_back(item.get<std::string>());
    }
    return uris;
}

}  // namespace

OAuthResult<RegisteredClient> AuthorizationServer::Impl::validateRegistration(
    const httplib::Request& req) {
    if (!HasMediaType(req.get_header_value("Content-Type"), "application/json"))
        return BadMetadata("registration requests must be application/json");
    // The false argument turns parse exceptions off: malformed JSON comes back as a discarded
    // value, which the next test catches.
    const json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object())
        return BadMetadata("the body is not a JSON object");

    RegisteredClient client;
    auto uris = RedirectUris(body);
    if (!uris)
        return std::unexpected(uris.error());
    client.redirectUris = std::move(*uris);

    // An absent method passes and is answered as none. A value that is not a string, such as null,
    // compares unequal to "none" and is refused.
    if (body.contains("token_endpoint_auth_method") && body["token_endpoint_auth_method"] != "none")
        return BadMetadata(
            "only public clients register here: token_endpoint_auth_method must be none");

    // A client that leaves grant_types out gets authorization_code alone, and the token endpoint
    // then refuses its refresh_token requests as unauthorized_client.
    auto grants = StringSet(body, "grant_types", {"authorization_code", "refresh_token"},
                            {"authorization_code"});
    if (!grants)
        return std::unexpected(grants.error());
    auto responses = StringSet(body, "response_types", {"code"}, {"code"});
    if (!responses)
        return std::unexpected(responses.error());
    // StringSet allows no response type but code and no empty array, so code is always among the
    // responses here. That makes the grant type mandatory: ["refresh_token"] alone is refused.
    if (!Holds(*grants, "authorization_code"))
        return BadMetadata("response type code needs the authorization_code grant type");
    client.grantTypes = std::move(*grants);
    client.responseTypes = std::move(*responses);

    if (body.contains("client_name")) {
        if (!body["client_name"].is_string())
            return BadMetadata("client_name must be a string");
        client.name = body["client_name"].get<std::string>();
    }

    // A missing or empty scope leaves the client with the whole of grantable_. Otherwise the
    // request is narrowed, not refused, as long as something remains: if grantable_ held
    // library:read and tasks:read, "library:read users:read" would register library:read, while
    // "users:read" alone would be refused.
    client.scope = grantable_;
    if (body.contains("scope")) {
        if (!body["scope"].is_string())
            return BadMetadata("scope must be a string");
        const auto requested = ParseScope(body["scope"].get<std::string>());
        if (!requested)
            return BadMetadata("scope is malformed");
        if (!requested->empty()) {
            client.scope = ScopeIntersection(*requested, grantable_);
            if (client.scope.empty())
                return BadMetadata("none of the requested scopes can be granted");
        }
    }
    return store_.addClient(std::move(client));
}

void AuthorizationServer::Impl::registerClient(const httplib::Request& req,
                                               httplib::Response& res) {
    // This answer comes before the request body is looked at. It is built by hand because
    // AnswerOAuthError has no place for the upgrade_url member.
    if (!options_.registrationUpgradeUrl.empty()) {
        SetNoStore(res);
        AnswerJson(res, 403,
                   {{"error", "access_denied"},
                    {"error_description", "dynamic client registration needs a higher plan"},
                    {"upgrade_url", options_.registrationUpgradeUrl}});
        return;
    }
    const auto client = validateRegistration(req);
    if (!client) {
        AnswerOAuthError(res, client.error());
        return;
    }
    json body = {
        {"client_id", client->id},
        {"client_id_issued_at", client->issuedAt},
        {"redirect_uris", client->redirectUris},
        {"grant_types", client->grantTypes},
        {"response_types", client->responseTypes},
        {"token_endpoint_auth_method", "none"},
    };
    // The scope member is how a client learns that it was given less than it asked for; with
    // omitGrantedScope set, the answer leaves it out.
    if (!options_.omitGrantedScope)
        body["scope"] = JoinScope(client->scope);
    if (!client->name.empty())
        body["client_name"] = client->name;
    SetNoStore(res);
    AnswerJson(res, 201, body);
}

}  // namespace shelvora::tenantsim
