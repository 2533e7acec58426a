#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "auth/credentials.hpp"
#include "auth/token_store.hpp"
#include "config/config.hpp"
#include "core/context.hpp"
#include "core/env.hpp"

namespace shelvora::auth {

// Where the credential of a request comes from. Sources hold no token themselves (keychain
// sources read the store on every call) and may be used from several threads at once.
class TokenSource {
  public:
    virtual ~TokenSource() = default;
    // The current credential; null means the request goes out without one.
    virtual core::Result<CredentialPtr> Token(const core::Context& ctx) const = 0;
    // A renewed credential, or ErrCannotRefresh when the source has no way to renew.
    virtual core::Result<CredentialPtr> Refresh(const core::Context& ctx) const = 0;
};

// Always the same credential (or none); cannot refresh.
class staticSource final : public TokenSource {
  public:
    explicit staticSource(CredentialPtr cred) : cred_(std::move(cred)) {}
    core::Result<CredentialPtr> Token(const core::Context& ctx) const override;
    core::Result<CredentialPtr> Refresh(const core::Context& ctx) const override;

  private:
    CredentialPtr cred_;
};

// The stored access token sent as a plain bearer token; cannot refresh.
class keychainSource final : public TokenSource {
  public:
    keychainSource(std::shared_ptr<const TokenStore> store, std::string ctxName)
        : store_(std::move(store)), ctxName_(std::move(ctxName)) {}
    core::Result<CredentialPtr> Token(const core::Context& ctx) const override;
    core::Result<CredentialPtr> Refresh(const core::Context& ctx) const override;

  private:
    std::shared_ptr<const TokenStore> store_;
    std::string ctxName_;
};

// The stored e-mail and password sent as HTTP Basic; cannot refresh.
class basicKeychainSource final : public TokenSource {
  public:
    basicKeychainSource(std::shared_ptr<const TokenStore> store, std::string ctxName)
        : store_(std::move(store)), ctxName_(std::move(ctxName)) {}
    core::Result<CredentialPtr> Token(const core::Context& ctx) const override;
    core::Result<CredentialPtr> Refresh(const core::Context& ctx) const override;

  private:
    std::shared_ptr<const TokenStore> store_;
    std::string ctxName_;
};

// What the token endpoint answered to a refresh.
struct RefreshedTokens {
    std::string AccessToken;
    std::string RefreshToken;    // empty: the server kept the old one
    std::int64_t ExpiresIn = 0;  // seconds
};

// The OAuth side of a refresh: discovers the stored issuer's endpoints and exchanges the
// stored refresh token (with the stored client id) at its token endpoint.
class TokenRefresher {
  public:
    virtual ~TokenRefresher() = default;
    virtual core::Result<RefreshedTokens> Exchange(const core::Context& ctx,
                                                   const TokenBlob& stored) const = 0;
    // Whether `err` says the token endpoint rejected the refresh token (invalid_grant).
    virtual bool IsInvalidGrant(const core::Error& err) const = 0;
};

// The stored OAuth access token with its expiry; refreshes with the stored refresh token and
// writes the rotated tokens back at once.
class oauthSource final : public TokenSource {
  public:
    using Clock = std::function<core::SystemTime()>;
    // Without a refresher the source cannot refresh.
    oauthSource(std::shared_ptr<const TokenStore> store, std::string ctxName,
                std::shared_ptr<const TokenRefresher> refresher, Clock now = {});
    core::Result<CredentialPtr> Token(const core::Context& ctx) const override;
    // One retry after invalid_grant: another process may have rotated the token meanwhile.
    core::Result<CredentialPtr> Refresh(const core::Context& ctx) const override;

  private:
    core::Result<CredentialPtr> refreshOnce(const core::Context& ctx) const;

    std::shared_ptr<const TokenStore> store_;
    std::string ctxName_;
    std::shared_ptr<const TokenRefresher> refresher_;
    Clock now_;
};

// Credentials from the environment: SHELVORA_USERNAME with SHELVORA_PASSWORD (both non-empty)
// as Basic, else SHELVORA_TOKEN as a bearer token; null when neither is set.
CredentialPtr envCredential(const core::Env& env);

// The token source of a run: environment credentials win; without a context no credential;
// otherwise by the context's auth method ("basic", "oauth", anything else a plain token).
std::shared_ptr<TokenSource> SourceFor(const config::Resolved& resolved,
                                       std::shared_ptr<const TokenStore> store,
                                       const core::Env& env,
                                       std::shared_ptr<const TokenRefresher> refresher = nullptr);

}  // namespace shelvora::auth
