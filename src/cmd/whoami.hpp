#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/command.hpp"
#include "cmd/factory.hpp"
#include "core/error.hpp"
#include "core/time.hpp"

namespace shelvora::cmd {

// What whoami found out, shown as lines or as one JSON object.
struct whoamiFacts {
    std::string context;
    std::string host;
    std::string method;                       // the context's recorded auth method
    std::optional<core::ZonedTime> expiry{};  // the stored expiry; nullopt when unknown
    bool loggedIn = false;
    std::string body{};  // the identity record as the API sent it
    std::optional<core::Error> identityError{};
    std::optional<core::Error> credentialError{};
    core::SystemTime now;  // what "valid" and "expired" are measured against
};

// GET /users/me with the command's own client, at most 15 seconds.
core::Result<std::string> fetchCurrentUser(const cli::Command& cmd, const Factory& factory);

std::vector<std::string> whoamiLines(const whoamiFacts& facts);
std::vector<std::string> whoamiRawLines(const whoamiFacts& facts);
std::vector<std::string> whoamiIdentityLines(std::string_view body,
                                             const std::optional<core::Error>& err);
std::string whoamiTokenLine(const std::optional<core::ZonedTime>& expiry, core::SystemTime now);
std::string whoamiJSON(const whoamiFacts& facts);

// "Name <email>", or the display name alone when the e-mail adds nothing.
std::string whoamiUserDisplay(const nlohmann::json& user);

// The body as a JSON object; nullopt for an empty body or any other JSON.
std::optional<nlohmann::json> userMap(std::string_view body);

}  // namespace shelvora::cmd
