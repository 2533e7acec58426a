#pragma once

#include <string>
#include <string_view>

#include "oauth/endpoints.hpp"

namespace shelvora::oauth {

// What dynamic client registration (RFC 7591) granted.
struct RegisterResult {
    std::string ClientID;
    std::string Scope;  // as the server wrote it; may be empty
};

// Registers this program as a public client ("none" token endpoint authentication) with the
// authorization-code and refresh-token grants, one redirect URI and the requested scope.
core::Result<RegisterResult> Register(const core::Context& ctx, const HTTPClient& httpc,
                                      const Endpoints& endpoints, std::string_view redirectURI,
                                      std::string_view scope);

// What a refused registration's body says, for the end of the error message: ": code
// (description) — see <link> to upgrade", parts left out when absent or unsafe; the sanitised
// raw text when the body is no registration error; empty when there is nothing to say.
std::string dcrErrorDetail(std::string_view body);

// `text` when it is a plain http(s) link safe to show (1 to 300 printable ASCII characters, no
// spaces, a host, no user information); empty otherwise.
std::string safeUpgradeURL(std::string_view text);

}  // namespace shelvora::oauth
