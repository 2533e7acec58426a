#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string_view>

#include "auth/token_store.hpp"
#include "core/context.hpp"
#include "core/env.hpp"
#include "oauth/http_client.hpp"

namespace shelvora::auth {

// The two outcomes of a logout, reported separately: the tenant may keep a token valid that
// could not be revoked, while the local record is gone either way unless deletion failed.
struct LogoutResult {
    std::optional<core::Error> Revocation;
    std::optional<core::Error> Deletion;
};

struct LogoutOptions {
    bool Debug = false;
    std::shared_ptr<const oauth::HTTPClient> HTTPClient;  // null: OAuthHTTPClient
    const core::Env* Env = nullptr;  // TLS settings of the default client; the process's when null
};

// Revokes the stored refresh token at its issuer (when the record holds both), then deletes
// the context's record whatever happened before. --debug output goes to `out`.
LogoutResult logout(const core::Context& ctx, const TokenStore& store, std::string_view ctxName,
                    std::ostream& out, const LogoutOptions& options = {});

}  // namespace shelvora::auth
