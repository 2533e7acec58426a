/*
 * Looks up variables in the real process environment or in an in-memory map, returning copies and
 * keeping an absent variable distinct from an empty one.
 */
#include "core/env.hpp"

#include <cstdlib>

namespace shelvora::core {

std::optional<std::string> ProcessEnv::get(std::string_view name) const {
    // getenv needs a null-terminated name, which a string_view does not guarantee.
    const char* v = std::getenv(std::string(name).c_str());
    if (v == nullptr)
        return std::nullopt;
    return std::string(v);
}

std::optional<std::string> MapEnv::get(std::string_view name) const {
    auto it = vars_.find(name);
    if (it == vars_.end())
        return std::nullopt;
    return it->second;
}

void MapEnv::unset(std::string_view name) {
    auto it = vars_.find(name);
    if (it != vars_.end())
        vars_.erase(it);
}

}  // namespace shelvora::core
