#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "cmd/resource.hpp"

namespace shelvora::cmd {

// The catalogue: one descriptor per API resource.
resource publicationsResource();
resource usersResource();

// The publications group: the resource commands and its extra subcommands.
std::unique_ptr<cli::Command> newPublicationsCmd();

// A user's name ("first last"), else the email, else "#" and the id; never empty.
std::string userDisplayName(const nlohmann::json& user);

}  // namespace shelvora::cmd
