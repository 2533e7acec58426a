#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "cmd/resource.hpp"

namespace shelvora::cmd {

// The catalogue: one descriptor per API resource.
resource usersResource();

resource collectionsResource();
resource authoritiesResource();

// The groups with their extra commands and help texts.
std::unique_ptr<cli::Command> newCollectionsCmd();
std::unique_ptr<cli::Command> newAuthoritiesCmd();

// Member ids of a collection, the first 20 and a count of the rest.
std::string renderCollectionMembers(const nlohmann::json& members);

// A user's name ("first last"), else the email, else "#" and the id; never empty.
std::string userDisplayName(const nlohmann::json& user);

}  // namespace shelvora::cmd
