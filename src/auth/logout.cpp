/*
 * Ends a login in two steps: the stored refresh token is revoked at its issuer, then the local
 * record is deleted. Each step reports its failure in its own field of the result, and a failed
 * revocation does not stop the deletion.
 */
#include "auth/logout.hpp"

#include "auth/oauth_clients.hpp"
#include "oauth/endpoints.hpp"
#include "oauth/token.hpp"

namespace shelvora::auth {

namespace {

// Revokes the refresh token, which ends its whole grant; the access token is left to expire.
std::optional<core::Error> revokeStored(const core::Context& ctx, const TokenBlob& stored,
                                        std::ostream& out, const LogoutOptions& options) {
    auto httpc = clientOrDefault(options.HTTPClient, options.Debug, out, envOrProcess(options.Env));
    auto endpoints = oauth::Discover(ctx, *httpc, stored.Issuer);
    if (!endpoints)
        return endpoints.error();
    if (auto revoked = oauth::Revoke(ctx, *httpc, *endpoints, stored.RefreshToken, stored.ClientID);
        !revoked)
        return revoked.error();
    return std::nullopt;
}

}  // namespace

LogoutResult logout(const core::Context& ctx, const TokenStore& store, std::string_view ctxName,
                    std::ostream& out, const LogoutOptions& options) {
    LogoutResult result;
    auto loaded = store.Load(ctxName);
    // A record that is absent, or lacks a refresh token or issuer, leaves Revocation empty without
    // any request, so an empty field does not prove that a token was revoked.
    if (!loaded)
        result.Revocation =
            core::Wrap("revocation skipped: could not read stored token", loaded.error());
    else if (loaded->found && !loaded->blob.RefreshToken.empty() && !loaded->blob.Issuer.empty())
        result.Revocation = revokeStored(ctx, loaded->blob, out, options);
    // Comes last because revocation needs the token and issuer from the record.
    if (auto deleted = store.Delete(ctxName); !deleted)
        result.Deletion = deleted.error();
    return result;
}

}  // namespace shelvora::auth
