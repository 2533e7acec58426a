#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace shelvora::tenantsim {

// One fault: which requests it matches, how often it fires and what it does to them.
struct FaultRule {
    enum class Action { Delay, Answer, Reset, Truncate };

    int id = 0;
    std::string method = "*";  // exact, or * for any
    std::string path;          // glob on the request path: * any run, ? one character
    // Query parameters the request must carry, each with a glob its value must match; they
    // single out one page of a walk whatever order its requests arrive in.
    std::vector<std::pair<std::string, std::string>> params;

    Action action = Action::Delay;
    int status = 0;  // Answer, and Truncate (default 200)
    std::string retryAfter;
    std::string code;
    std::string message;
    std::chrono::milliseconds latency{0};  // waited first, whatever the action
    std::size_t truncateAt = 0;            // bytes sent of a body declared `length` long
    std::size_t length = 0;

    std::optional<std::uint64_t> remaining;  // "times": absent means unlimited
    double probability = 1.0;
    std::uint64_t seed = 1;
    std::uint64_t hits = 0;
};

// The command-line form: METHOD PATH followed by key=value settings separated by spaces;
// a value may be double-quoted (with \" and \\ inside). See the components README.
core::Result<FaultRule> ParseFaultSpec(std::string_view spec);

// The route's form: {"spec": "..."} or an object with "method", "path" and the same keys.
core::Result<FaultRule> FaultRuleFromJson(const nlohmann::json& body);

nlohmann::json FaultRuleToJson(const FaultRule& rule);

bool GlobMatch(std::string_view pattern, std::string_view text);

}  // namespace shelvora::tenantsim
