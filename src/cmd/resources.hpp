#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "cmd/resource.hpp"

namespace shelvora::cmd {

// The catalogue: one descriptor per API resource.
resource usersResource();

// A user's name ("first last"), else the email, else "#" and the id; never empty.
std::string userDisplayName(const nlohmann::json& user);

}  // namespace shelvora::cmd
