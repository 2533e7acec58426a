/*
 * Serves the stored OAuth access token as an expiring credential and renews it by loading the
 * record, exchanging its refresh token and saving the result. Token reads just the store, while
 * Refresh also goes through the refresher. The record is loaded anew for each attempt.
 */
#include "auth/errors.hpp"
#include "auth/expiry.hpp"
#include "auth/sources.hpp"

namespace shelvora::auth {

oauthSource::oauthSource(std::shared_ptr<const TokenStore> store, std::string ctxName,
                         std::shared_ptr<const TokenRefresher> refresher, Clock now)
    : store_(std::move(store)),
      ctxName_(std::move(ctxName)),
      refresher_(std::move(refresher)),
      now_(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); })) {}

core::Result<CredentialPtr> oauthSource::Token(const core::Context&) const {
    auto loaded = store_->Load(ctxName_);
    if (!loaded)
        return core::Fail(loaded.error());
    if (!loaded->found || loaded->blob.AccessToken.empty())
        return core::Fail(NotLoggedInFor(ctxName_, "shelvora login"));
    // No usable expiry means long expired, so the token is renewed before it is used.
    core::SystemTime expiry = core::ParseRFC3339(loaded->blob.Expiry).value_or(core::SystemTime{});
    return std::make_shared<expiringBearer>(loaded->blob.AccessToken, expiry);
}

core::Result<CredentialPtr> oauthSource::Refresh(const core::Context& ctx) const {
    auto first = refreshOnce(ctx);
    // The null test guards the call after it, since refreshOnce also fails when there is no
    // refresher. A second attempt can succeed because it loads the record again.
    if (first || refresher_ == nullptr || !refresher_->IsInvalidGrant(first.error()))
        return first;
    return refreshOnce(ctx);
}

core::Result<CredentialPtr> oauthSource::refreshOnce(const core::Context& ctx) const {
    auto loaded = store_->Load(ctxName_);
    if (!loaded)
        return core::Fail(loaded.error());
    if (!loaded->found || loaded->blob.RefreshToken.empty() || refresher_ == nullptr)
        return core::Fail(ErrCannotRefresh());
    auto tokens = refresher_->Exchange(ctx, loaded->blob);
    if (!tokens)
        return core::Fail(tokens.error());
    core::SystemTime expiry = expiryAfter(now_(), tokens->ExpiresIn);
    // Save replaces the whole record, so the copy carries over the issuer and client id that the
    // next refresh needs.
    TokenBlob record = loaded->blob;
    record.AccessToken = tokens->AccessToken;
    // Storing an empty value here would make the next refresh end in ErrCannotRefresh.
    if (!tokens->RefreshToken.empty())
        record.RefreshToken = tokens->RefreshToken;
    record.Expiry = core::FormatRFC3339(expiry);
    // Saving comes before the credential is handed out; if it fails, the new access token is not
    // returned either.
    if (auto st = store_->Save(ctxName_, record); !st)
        return core::Fail(core::Error::wrapping(
            "auth: store rotated token: " + st.error().text() + " (re-login required)",
            st.error()));
    return std::make_shared<expiringBearer>(tokens->AccessToken, expiry);
}

}  // namespace shelvora::auth
