#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace shelvora::cmd {

// A record id as text: absent or null -> "", a number -> its integer part ("42" for 42.0 and
// 42.9), a string -> itself, anything else -> its JSON text.
std::string idString(const nlohmann::json& value);

}  // namespace shelvora::cmd
