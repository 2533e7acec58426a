#pragma once

#include <chrono>

#include "auth/token_store.hpp"
#include "platform/keychain.hpp"

namespace shelvora::auth {

// The records in the desktop keychain: service "shelvora-v1", account = the context name,
// secret = the record's JSON. When the keychain cannot be reached, the error says how to pass
// credentials through the environment instead.
class keyringStore final : public TokenStore {
  public:
    keyringStore() = default;
    explicit keyringStore(std::chrono::milliseconds timeout) : keychain_(timeout) {}

    core::Status Delete(std::string_view ctxName) const override;
    core::Result<LoadedBlob> Load(std::string_view ctxName) const override;
    // A record with V 0 is written with V 1.
    core::Status Save(std::string_view ctxName, const TokenBlob& blob) const override;

  private:
    platform::Keychain keychain_;
};

}  // namespace shelvora::auth
