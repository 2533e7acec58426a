#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "components/principal.hpp"

namespace shelvora::tenantsim {

// The tenant's own OAuth 2.0 authorization server: metadata (RFC 8414, RFC 9728), dynamic
// registration of public clients (RFC 7591), the authorization code grant with PKCE (RFC 7636)
// and resource indicators (RFC 8707) for loopback redirects (RFC 8252) with `iss` in the
// response (RFC 9207), refresh-token rotation and revocation (RFC 7009).
class AuthorizationServer {
  public:
    struct Options {
        std::chrono::seconds tokenTtl{3600};
        // Scope handed to registered clients (space-separated); empty grants every supported
        // scope.
        std::string grantedScope;
        // Show an approval page instead of approving at once.
        bool consent = false;
        // Who the approval logs in; called on server threads, so it must be thread-safe.
        std::function<Principal()> approvingUser;
        // "https://127.0.0.1:PORT" or "http://..." as the request reached the server; empty:
        // http:// and the request's Host header.
        std::function<std::string(const httplib::Request&)> origin;
        // The clock behind every lifetime; empty: the system clock.
        std::function<std::chrono::system_clock::time_point()> now;

        // Misbehaviours on request, so clients can be tested against servers that differ.
        enum class CallbackIss { Send, Omit, Foreign };
        // What the redirect back to the client carries as `iss` (RFC 9207).
        CallbackIss callbackIss = CallbackIss::Send;
        // authorization_response_iss_parameter_supported in the metadata.
        bool advertiseIss = true;
        // Non-empty: every registration is refused (403 access_denied) with this upgrade_url.
        std::string registrationUpgradeUrl;
        // The registration answer leaves out the granted `scope`.
        bool omitGrantedScope = false;
        // No authorization-server metadata (404); registration is then also served at
        // /oauth/clients, where clients without metadata look for it.
        bool withoutMetadata = false;
    };

    explicit AuthorizationServer(Options options);

    // /.well-known/oauth-authorization-server, /.well-known/oauth-protected-resource/api/v3,
    // /oauth/register, /oauth/authorize, /oauth/token, /oauth/revoke.
    void registerRoutes(httplib::Server& server);

    // Thread-safe. A valid or expired token comes with the user who approved its grant and
    // the token's own scopes in place of the user's.
    TokenCheck checkAccessToken(std::string_view token) const;

    class Impl;

  private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace shelvora::tenantsim
