#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "auth/sources.hpp"
#include "core/env.hpp"
#include "oauth/http_client.hpp"

namespace shelvora::auth {

// The OAuth side of oauthSource's refresh: discovers the stored issuer's endpoints (once per
// process) and exchanges the stored refresh token, with the stored client id and the API's
// resource indicator, at its token endpoint.
class oauthRefresher final : public TokenRefresher {
  public:
    using ClientFactory = std::function<oauth::HTTPClient()>;
    // The client is built when the first refresh needs it, so a run that never refreshes never
    // pays for it.
    explicit oauthRefresher(ClientFactory makeClient) : makeClient_(std::move(makeClient)) {}

    core::Result<RefreshedTokens> Exchange(const core::Context& ctx,
                                           const TokenBlob& stored) const override;
    bool IsInvalidGrant(const core::Error& err) const override;

  private:
    const oauth::HTTPClient& client() const;

    ClientFactory makeClient_;
    mutable std::once_flag built_;
    mutable std::optional<oauth::HTTPClient> client_;
};

// The refresher the command layer hands to SourceFor for a run: an OAuthHTTPClient without
// debug output, its TLS and proxy settings from `env`, which must outlive the refresher.
std::shared_ptr<const TokenRefresher> NewOAuthRefresher(const core::Env& env);

}  // namespace shelvora::auth
