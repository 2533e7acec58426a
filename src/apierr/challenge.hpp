#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apierr/apierr.hpp"

namespace shelvora::apierr {

// Splits one WWW-Authenticate value into its challenges; parameters after the first stay with
// the challenge they belong to.
std::vector<std::string> splitChallenges(std::string_view value);

// The first Bearer challenge among all header values that carries an error, a description or
// a resource-metadata URL; nullopt when none does.
std::optional<AuthChallenge> parseBearerChallenge(const std::vector<std::string>& values);

}  // namespace shelvora::apierr
