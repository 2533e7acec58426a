/*
 * Converts a JSON record id into plain text, choosing by its type.
 */
#include "cmd/record_text.hpp"

#include <cmath>

#include <fmt/format.h>

namespace shelvora::cmd {

std::string idString(const nlohmann::json& value) {
    if (value.is_null())
        return "";
    if (value.is_string())
        return value.get<std::string>();
    // Integers are dumped directly, since a detour through double would lose digits above 2^53.
    if (value.is_number_integer())
        return value.dump();
    if (value.is_number_float())
        // Adding 0.0 turns the -0 that truncating -0.5 gives into 0.
        return fmt::format("{:.0f}", std::trunc(value.get<double>()) + 0.0);
    return value.dump();
}

}  // namespace shelvora::cmd
