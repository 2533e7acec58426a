#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cmd/resource.hpp"

namespace shelvora::cmd {

// The catalogue: one descriptor per API resource.
resource publicationsResource();
resource usersResource();

resource collectionsResource();
resource authoritiesResource();

// The groups with their extra commands and help texts.
std::unique_ptr<cli::Command> newCollectionsCmd();
std::unique_ptr<cli::Command> newAuthoritiesCmd();

resource hardCopiesResource();
resource hardCopyLocationsResource();
std::unique_ptr<cli::Command> newHardCopiesCmd();
std::unique_ptr<cli::Command> newHardCopyLocationsCmd();

// A timestamp's calendar date in its own offset; other text unchanged.
std::string dateOnly(std::string_view text);
// A hard copy's loan: "borrowed <date> by <who>, returned <date>"; "" without a loan.
std::string renderCurrentTransaction(const nlohmann::json& loan);

resource assetsResource();
std::unique_ptr<cli::Command> newAssetsCmd();
std::unique_ptr<cli::Command> newUsersCmd();

resource tasksResource();
std::unique_ptr<cli::Command> newTasksCmd();

// Member ids of a collection, the first 20 and a count of the rest.
std::string renderCollectionMembers(const nlohmann::json& members);

// The publications group: the resource commands and its extra subcommands.
std::unique_ptr<cli::Command> newPublicationsCmd();

// A user's name ("first last"), else the email, else "#" and the id; never empty.
std::string userDisplayName(const nlohmann::json& user);

}  // namespace shelvora::cmd
