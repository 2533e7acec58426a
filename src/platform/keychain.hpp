#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace shelvora::platform {

// Why a keychain operation failed, found again with core::As<KeychainError>.
struct KeychainError {
    enum class Kind {
        Unavailable,  // no Secret Service to talk to: library missing, no session bus, no daemon
        TimedOut,     // the service did not answer in time
        Failed,       // the service answered with an error
    };
    Kind kind = Kind::Failed;
};

// The desktop keychain (the Secret Service over D-Bus, through libsecret). An entry is a text
// secret addressed by a service name and an account name. libsecret is loaded on first use, so
// a run that never touches the keychain pays nothing for it. Every call gives up after
// `timeout`: a session bus whose keyring daemon never answers would otherwise block forever.
class Keychain {
  public:
    explicit Keychain(std::chrono::milliseconds timeout = std::chrono::seconds(30))
        : timeout_(timeout) {}

    // The stored secret, or nullopt when there is no such entry.
    core::Result<std::optional<std::string>> Read(std::string_view service,
                                                  std::string_view account) const;
    // Creates or replaces the entry; `label` is what keyring managers show for it.
    core::Status Write(std::string_view service, std::string_view account, std::string_view label,
                       std::string_view secret) const;
    // Whether an entry was there to remove.
    core::Result<bool> Remove(std::string_view service, std::string_view account) const;

  private:
    std::chrono::milliseconds timeout_;
};

}  // namespace shelvora::platform
