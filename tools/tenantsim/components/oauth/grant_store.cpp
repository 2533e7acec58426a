/*
 * Keeps clients, codes, access tokens and refresh tokens in memory, under one mutex. A code is
 * redeemed once and creates a grant; tokens point to that grant by id, so marking it revoked
 * disables all of them together. Codes and tokens are stored under their digest and the plain
 * value goes only to the caller. Old codes and access tokens are swept while new ones are issued;
 * grants are not removed, which the unchecked grants_.at() lookups depend on.
 */
#include "components/oauth/grant_store.hpp"

#include "components/common/crypto.hpp"

namespace shelvora::tenantsim {
namespace {

// Used codes and expired access tokens are remembered a while longer, so that a replay is
// told apart from garbage and an expired token is reported as expired.
constexpr std::chrono::minutes kUsedCodeMemory{10};
constexpr std::chrono::hours kExpiredTokenMemory{24};
constexpr std::uint64_t kIssuesPerSweep = 64;

std::string Digest(std::string_view token) {
    return Sha256(token);
}

// A failing random source is reported as server_error with status 500, so the client does not take
// it for a fault in its request.
OAuthResult<std::string> NewToken() {
    auto token = RandomToken(32);
    if (!token)
        return Refuse("server_error", token.error().text(), 500);
    return std::move(*token);
}

}  // namespace

GrantStore::GrantStore(std::chrono::seconds tokenTtl, Clock now)
    : tokenTtl_(tokenTtl), now_(std::move(now)) {}

// The returned copy carries the new id and issue time, which the caller's argument did not have.
// The clock is read here before mu_ is taken, so it must tolerate concurrent calls.
OAuthResult<RegisteredClient> GrantStore::addClient(RegisteredClient client) {
    auto id = RandomToken(16);
    if (!id)
        return Refuse("server_error", id.error().text(), 500);
    client.id = std::move(*id);
    client.issuedAt =
        std::chrono::duration_cast<std::chrono::seconds>(now_().time_since_epoch()).count();
    std::lock_guard lock(mu_);
    clients_.emplace(client.id, client);
    return client;
}

// Returns a copy, so the caller can use it after the lock is gone.
std::optional<RegisteredClient> GrantStore::client(std::string_view id) const {
    std::lock_guard lock(mu_);
    const auto it = clients_.find(id);
    if (it == clients_.end())
        return std::nullopt;
    return it->second;
}

OAuthResult<std::string> GrantStore::issueCode(CodeRequest request) {
    auto code = NewToken();
    if (!code)
        return code;
    std::lock_guard lock(mu_);
    forgetStale();
    codes_.emplace(Digest(*code),
                   CodeRecord{std::move(request), now_() + kCodeLifetime, false, {}});
    return code;
}

// The client is compared before anything changes, so a code presented by another client is neither
// spent nor able to revoke the owner's tokens.
OAuthResult<TokenPair> GrantStore::redeemCode(std::string_view code, std::string_view clientId,
                                              std::string_view redirectUri,
                                              std::string_view verifier,
                                              std::string_view resource) {
    std::lock_guard lock(mu_);
    const auto it = codes_.find(Digest(code));
    if (it == codes_.end())
        return Refuse("invalid_grant", "unknown authorization code");
    CodeRecord& record = it->second;
    if (record.request.clientId != clientId)
        return Refuse("invalid_grant", "authorization code was issued to another client");
    if (record.used) {
        // The grant id is empty if the first attempt failed one of the checks below; then no
        // tokens exist and there is nothing to revoke.
        if (!record.grantId.empty())
            grants_.at(record.grantId).revoked = true;
        return Refuse("invalid_grant",
                      "authorization code already used; tokens issued from it are revoked");
    }
    // Set before the remaining checks, so a wrong verifier or redirect URI spends the code as well
    // and leaves no second guess.
    record.used = true;
    // Passing this check also protects the record during issueTokens, which may sweep codes_ while
    // still reading this record's scope: a code is dropped only once it is over ten minutes past
    // expiry.
    if (now_() >= record.expiresAt)
        return Refuse("invalid_grant", "authorization code expired");
    if (record.request.redirectUri != redirectUri)
        return Refuse("invalid_grant", "redirect_uri differs from the authorization request");
    if (record.request.resource != resource)
        return Refuse("invalid_target", "resource differs from the authorization request");
    if (!ConstantTimeEqual(Base64Url(Sha256(verifier)), record.request.codeChallenge))
        return Refuse("invalid_grant", "code_verifier does not match the code_challenge");

    const std::string grantId = "g" + std::to_string(nextGrant_++);
    grants_.emplace(grantId, Grant{record.request.clientId, record.request.principal,
                                   record.request.scope, record.request.resource, false});
    // Recorded before the tokens are issued, so that a replay of the code can find the grant to
    // revoke.
    record.grantId = grantId;
    return issueTokens(grantId, record.request.scope);
}

// A narrower scope applies to the new access token only, since the refresh record stores no scope.
// With a grant for "a b", refreshing with "a" gives an "a" token, and the next refresh without a
// scope gives "a b" again. Refused requests leave the refresh token usable, as rotated is set
// after the last check.
OAuthResult<TokenPair> GrantStore::refresh(std::string_view refreshToken, std::string_view clientId,
                                           const std::optional<std::string>& resource,
                                           const std::optional<ScopeList>& scope) {
    std::lock_guard lock(mu_);
    const auto it = refresh_.find(Digest(refreshToken));
    if (it == refresh_.end())
        return Refuse("invalid_grant", "unknown refresh token");
    RefreshRecord& record = it->second;
    const Grant& grant = grants_.at(record.grantId);
    if (grant.revoked)
        return Refuse("invalid_grant", "refresh token revoked");
    if (record.rotated)
        return Refuse("invalid_grant", "refresh token already used");
    if (grant.clientId != clientId)
        return Refuse("invalid_grant", "refresh token was issued to another client");
    if (resource && *resource != grant.resource)
        return Refuse("invalid_target", "resource differs from the one the grant is for");
    if (scope && !ScopeSubset(*scope, grant.scope))
        return Refuse("invalid_scope", "scope exceeds the scope originally granted");
    record.rotated = true;
    return issueTokens(record.grantId, scope ? *scope : grant.scope);
}

// An access token is removed alone, whereas a refresh token revokes its grant and with it the
// access tokens check() would otherwise accept. Unknown tokens count as success, as RFC 7009 asks.
OAuthResult<void> GrantStore::revoke(std::string_view token, std::string_view clientId) {
    std::lock_guard lock(mu_);
    const std::string digest = Digest(token);
    if (const auto it = access_.find(digest); it != access_.end()) {
        if (grants_.at(it->second.grantId).clientId != clientId)
            return Refuse("invalid_request", "token was issued to another client");
        access_.erase(it);
        return {};
    }
    if (const auto it = refresh_.find(digest); it != refresh_.end()) {
        Grant& grant = grants_.at(it->second.grantId);
        if (grant.clientId != clientId)
            return Refuse("invalid_request", "token was issued to another client");
        grant.revoked = true;
    }
    return {};
}

// Unknown and revoked tokens both give a default TokenCheck. An expired one still carries its
// principal, until the sweep forgets it and it becomes unknown.
TokenCheck GrantStore::check(std::string_view accessToken) const {
    std::lock_guard lock(mu_);
    const auto it = access_.find(Digest(accessToken));
    if (it == access_.end())
        return {};
    const Grant& grant = grants_.at(it->second.grantId);
    if (grant.revoked)
        return {};
    TokenCheck result;
    result.verdict = now_() >= it->second.expiresAt ? TokenVerdict::Expired : TokenVerdict::Valid;
    result.principal = grant.principal;
    result.principal.scopes = it->second.scope;
    return result;
}

// Called with mu_ held. Both tokens are generated before either is stored, so a failure leaves no
// half-issued pair behind.
OAuthResult<TokenPair> GrantStore::issueTokens(const std::string& grantId, const ScopeList& scope) {
    auto access = NewToken();
    if (!access)
        return std::unexpected(access.error());
    auto refresh = NewToken();
    if (!refresh)
        return std::unexpected(refresh.error());
    forgetStale();
    access_.emplace(Digest(*access), AccessRecord{grantId, scope, now_() + tokenTtl_});
    refresh_.emplace(Digest(*refresh), RefreshRecord{grantId, false});
    return TokenPair{std::move(*access), std::move(*refresh), tokenTtl_, scope};
}

// Called with mu_ held; a full pass only every so many issues keeps issuing cheap.
void GrantStore::forgetStale() {
    // Calls 1 to 63 return here and the 64th sweeps. A login counts twice, once for its code and
    // once for its tokens, so 32 plain logins trigger one pass.
    if (++issuesSinceSweep_ < kIssuesPerSweep)
        return;
    issuesSinceSweep_ = 0;
    const auto now = now_();
    std::erase_if(
        codes_, [&](const auto& entry) { return entry.second.expiresAt + kUsedCodeMemory < now; });
    // With a token lifetime of 3600 seconds, an access token is reported as expired from one hour
    // after issue and may be dropped after 25 hours.
    std::erase_if(access_, [&](const auto& entry) {
        return entry.second.expiresAt + kExpiredTokenMemory < now;
    });
}

}  // namespace shelvora::tenantsim
