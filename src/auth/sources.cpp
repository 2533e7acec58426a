/*
 * Picks the credential source of a run and implements the sources that cannot renew what they
 * hold. The environment is consulted first, then the context's auth method. The two
 * keychain-backed sources load the record on each Token call, so a login saved meanwhile is picked
 * up by the next one.
 */
#include "auth/sources.hpp"

#include "auth/errors.hpp"

namespace shelvora::auth {

core::Result<CredentialPtr> staticSource::Token(const core::Context&) const {
    // A null credential is returned as a success, which sends the request without one.
    return cred_;
}

core::Result<CredentialPtr> staticSource::Refresh(const core::Context&) const {
    return core::Fail(ErrCannotRefresh());
}

core::Result<CredentialPtr> keychainSource::Token(const core::Context&) const {
    auto loaded = store_->Load(ctxName_);
    if (!loaded)
        return core::Fail(loaded.error());
    // A record lacking an access token, such as one filled by a Basic login, is treated like no
    // record.
    if (!loaded->found || loaded->blob.AccessToken.empty())
        return core::Fail(NotLoggedInFor(ctxName_, "shelvora login"));
    return std::make_shared<bearerCred>(loaded->blob.AccessToken);
}

core::Result<CredentialPtr> keychainSource::Refresh(const core::Context&) const {
    return core::Fail(ErrCannotRefresh());
}

core::Result<CredentialPtr> basicKeychainSource::Token(const core::Context&) const {
    auto loaded = store_->Load(ctxName_);
    if (!loaded)
        return core::Fail(loaded.error());
    // The user name alone decides; an empty password is passed on as it is.
    if (!loaded->found || loaded->blob.Username.empty())
        return core::Fail(NotLoggedInFor(ctxName_, "shelvora login --basic"));
    return std::make_shared<basicCred>(loaded->blob.Username, loaded->blob.Password);
}

core::Result<CredentialPtr> basicKeychainSource::Refresh(const core::Context&) const {
    return core::Fail(ErrCannotRefresh());
}

CredentialPtr envCredential(const core::Env& env) {
    auto basic = config::BasicFromEnv(env);
    // Tested before the token, so a complete user name and password pair hides SHELVORA_TOKEN.
    if (basic.present)
        return std::make_shared<basicCred>(basic.user, basic.password);
    if (auto token = env.value("SHELVORA_TOKEN"); !token.empty())
        return std::make_shared<bearerCred>(token);
    return nullptr;
}

std::shared_ptr<TokenSource> SourceFor(const config::Resolved& resolved,
                                       std::shared_ptr<const TokenStore> store,
                                       const core::Env& env,
                                       std::shared_ptr<const TokenRefresher> refresher) {
    // Comes before the context test, so environment credentials work with no context chosen and
    // leave the store unread.
    if (auto cred = envCredential(env))
        return std::make_shared<staticSource>(std::move(cred));
    if (resolved.ContextName.empty())
        return std::make_shared<staticSource>(nullptr);
    // The comparison is exact: "Basic" would fall through to keychainSource.
    if (resolved.AuthMethod == "basic")
        return std::make_shared<basicKeychainSource>(std::move(store), resolved.ContextName);
    // A null refresher is accepted here: Token still works and Refresh answers ErrCannotRefresh.
    if (resolved.AuthMethod == "oauth")
        return std::make_shared<oauthSource>(std::move(store), resolved.ContextName,
                                             std::move(refresher));
    return std::make_shared<keychainSource>(std::move(store), resolved.ContextName);
}

}  // namespace shelvora::auth
