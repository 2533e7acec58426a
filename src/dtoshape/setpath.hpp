#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace shelvora::dtoshape {

// One step of a --set path: a member key, or an array index (a key step has index -1).
struct PathToken {
    std::string key;
    std::int64_t index = -1;

    bool isIndex() const { return index >= 0; }
    friend bool operator==(const PathToken&, const PathToken&) = default;
};

// Parses "authors[0].name": keys separated by ".", each followed by any number of "[n]"
// suffixes; a key directly after "]" needs no "." (a[0]b reads as a[0].b). Errors are usage
// errors.
core::Result<std::vector<PathToken>> parsePath(std::string_view path);

// Stores `value` as a JSON text at the tokens' place inside `container`, creating objects and
// arrays on the way. Arrays grow only at their next free index. `path` is the text used in
// messages.
core::Status setIn(nlohmann::json& container, std::span<const PathToken> tokens,
                   const std::string& value, std::string_view path);

// Applies one "path=value" entry to the body. A null body (a document that was the JSON value
// null) starts out as an empty object, exactly as if there had been no document.
core::Status applySet(nlohmann::json& body, std::string_view entry);

// Applies entries in command-line order; the first error ends it.
core::Status applySets(nlohmann::json& body, std::span<const std::string> entries);

}  // namespace shelvora::dtoshape
