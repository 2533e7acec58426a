#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/oauth/oauth_error.hpp"
#include "components/oauth/scopes.hpp"
#include "components/principal.hpp"

namespace shelvora::tenantsim {

using Clock = std::function<std::chrono::system_clock::time_point()>;

struct RegisteredClient {
    std::string id;
    std::vector<std::string> redirectUris;
    std::vector<std::string> grantTypes;
    std::vector<std::string> responseTypes;
    std::string name;
    ScopeList scope;
    std::int64_t issuedAt = 0;  // seconds since the epoch
};

// What an approved authorization request binds its code to.
struct CodeRequest {
    std::string clientId;
    std::string redirectUri;
    std::string codeChallenge;  // S256
    std::string resource;
    ScopeList scope;
    Principal principal;
};

struct TokenPair {
    std::string accessToken;
    std::string refreshToken;
    std::chrono::seconds expiresIn{0};
    ScopeList scope;
};

// Clients, authorization codes and token families. Codes and tokens are kept only as their
// SHA-256 digests, so the state never holds a usable credential. Every operation takes the
// one mutex for its whole duration.
class GrantStore {
  public:
    static constexpr std::chrono::seconds kCodeLifetime{60};

    GrantStore(std::chrono::seconds tokenTtl, Clock now);

    // Assigns the client id and the issue time; returns the stored client.
    OAuthResult<RegisteredClient> addClient(RegisteredClient client);
    std::optional<RegisteredClient> client(std::string_view id) const;

    OAuthResult<std::string> issueCode(CodeRequest request);

    // A code is consumed by the first attempt to redeem it, successful or not; presenting it
    // again also revokes every token issued from it.
    OAuthResult<TokenPair> redeemCode(std::string_view code, std::string_view clientId,
                                      std::string_view redirectUri, std::string_view verifier,
                                      std::string_view resource);

    // Rotation: the presented refresh token dies and a new one is issued with the access
    // token. `resource` and `scope` are checked when given.
    OAuthResult<TokenPair> refresh(std::string_view refreshToken, std::string_view clientId,
                                   const std::optional<std::string>& resource,
                                   const std::optional<ScopeList>& scope);

    // Unknown tokens succeed. A refresh token takes its access tokens with it.
    OAuthResult<void> revoke(std::string_view token, std::string_view clientId);

    TokenCheck check(std::string_view accessToken) const;

  private:
    struct CodeRecord {
        CodeRequest request;
        std::chrono::system_clock::time_point expiresAt;
        bool used = false;
        std::string grantId;  // set once tokens were issued from it
    };
    struct Grant {
        std::string clientId;
        Principal principal;
        ScopeList scope;
        std::string resource;
        bool revoked = false;
    };
    struct AccessRecord {
        std::string grantId;
        ScopeList scope;
        std::chrono::system_clock::time_point expiresAt;
    };
    struct RefreshRecord {
        std::string grantId;
        bool rotated = false;
    };

    OAuthResult<TokenPair> issueTokens(const std::string& grantId, const ScopeList& scope);
    void forgetStale();

    const std::chrono::seconds tokenTtl_;
    const Clock now_;
    mutable std::mutex mu_;
    std::map<std::string, RegisteredClient, std::less<>> clients_;
    std::map<std::string, CodeRecord, std::less<>> codes_;
    std::map<std::string, Grant, std::less<>> grants_;
    std::map<std::string, AccessRecord, std::less<>> access_;
    std::map<std::string, RefreshRecord, std::less<>> refresh_;
    std::uint64_t nextGrant_ = 1;
    std::uint64_t issuesSinceSweep_ = 0;
};

}  // namespace shelvora::tenantsim
