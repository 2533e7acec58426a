#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace shelvora::output {

// Short texts made of decoded JSON values. Numbers are read as doubles whatever their
// spelling, the way they arrive from the API.

// null: empty; booleans: true/false; integral numbers (exactly representable as a 64-bit
// integer): the integer; other numbers: shortest round-trip digits, plain when the decimal
// exponent lies in [-4, 5], else exponent form (1.2345675e+06, 1e-05); objects: "{…}";
// arrays: "0 items", "1 item", "3 items"; texts: through stripControl.
std::string renderValue(const nlohmann::json& value);

// The key with its first character in upper case ("created_at" -> "Created_at").
std::string titleLabel(std::string_view key);

// "type:value" of each identifier object, joined with ", ".
std::string JoinIdentifiers(const nlohmann::json& value);
// The non-empty `name` texts of the array's objects, joined with `separator`.
std::string JoinNames(const nlohmann::json& value, std::string_view separator);
// The non-empty texts of the array, joined with `separator`.
std::string JoinStrings(const nlohmann::json& value, std::string_view separator);
// The text member `name` of an object; empty for anything else.
std::string ObjectName(const nlohmann::json& value);
// "Title (#id)", "Title", "#id" or empty, from the members `title` and `id` of an object.
std::string TitleWithID(const nlohmann::json& value);
// A non-negative byte count in 1024-based units with one decimal ("1.5 KB", "1 MB",
// "1023 B"); empty for anything else.
std::string HumanizeBytes(const nlohmann::json& value);

}  // namespace shelvora::output
