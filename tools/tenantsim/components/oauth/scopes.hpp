#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shelvora::tenantsim {

using ScopeList = std::vector<std::string>;

// Every scope the service knows, in the order metadata lists them.
const ScopeList& SupportedScopes();

// Space-separated scope tokens, duplicates dropped; nullopt when malformed (an empty token
// from doubled or surrounding spaces, or a character outside the scope-token alphabet).
std::optional<ScopeList> ParseScope(std::string_view text);

std::string JoinScope(const ScopeList& scopes);

bool ScopeSubset(const ScopeList& scopes, const ScopeList& of);

// The scopes of `wanted` that `available` holds, in the order of `wanted`.
ScopeList ScopeIntersection(const ScopeList& wanted, const ScopeList& available);

}  // namespace shelvora::tenantsim
