#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace shelvora::cmd {

// The texts the views show for record values; each is defined beside the resource it belongs to.

// A record id as text: absent or null -> "", a number -> its integer part ("42" for 42.0 and
// 42.9), a string -> itself, anything else -> its JSON text.
std::string idString(const nlohmann::json& value);

// A timestamp's calendar date in its own offset; other text unchanged.
std::string dateOnly(std::string_view text);

// A hard copy's loan: "borrowed <date> by <who>, returned <date>"; "" without a loan.
std::string renderCurrentTransaction(const nlohmann::json& loan);

// Member ids of a collection, the first 20 and a count of the rest.
std::string renderCollectionMembers(const nlohmann::json& members);

// A user's name ("first last"), else the email, else "#" and the id; never empty.
std::string userDisplayName(const nlohmann::json& user);

}  // namespace shelvora::cmd
