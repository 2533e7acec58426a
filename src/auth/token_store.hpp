#pragma once

#include <string_view>

#include "auth/token_blob.hpp"
#include "core/result.hpp"

namespace shelvora::auth {

// The name the keychain entries of every context are filed under.
inline constexpr std::string_view KeychainService = "shelvora-v1";

// A context's stored record and whether there was one.
struct LoadedBlob {
    TokenBlob blob;
    bool found = false;
};

// Where credentials live between runs, one record per context name. Commands and tests reach
// the keychain only through this interface, so a test can hand in a store of its own.
class TokenStore {
  public:
    virtual ~TokenStore() = default;
    // A missing record counts as deleted.
    virtual core::Status Delete(std::string_view ctxName) const = 0;
    // A missing record is no error: found stays false.
    virtual core::Result<LoadedBlob> Load(std::string_view ctxName) const = 0;
    // Replaces the whole record.
    virtual core::Status Save(std::string_view ctxName, const TokenBlob& blob) const = 0;
};

}  // namespace shelvora::auth
