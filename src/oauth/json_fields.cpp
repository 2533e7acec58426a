/*
 * Decodes chosen members of a JSON object into variables the caller supplies. decodeFields
 * validates the text, repairs bad UTF-8, parses it and hands each member it finds to assign, which
 * checks the JSON type against the target before writing. Members that are not asked for are
 * ignored.
 */
#include "oauth/json_fields.hpp"

#include <nlohmann/json.hpp>

#include "core/json_lenient.hpp"
#include "core/json_raw.hpp"

namespace shelvora::oauth::detail {

namespace {

std::string kindMismatch(std::string_view key, std::string_view want) {
    return "member \"" + std::string(key) + "\" is not " + std::string(want);
}

core::Status assign(std::string_view key, const nlohmann::json& value, const fieldTarget& target) {
    if (auto* text = std::get_if<std::string*>(&target)) {
        if (!value.is_string())
            return core::Fail(kindMismatch(key, "a string"));
        **text = value.get<std::string>();
    } else if (auto* flag = std::get_if<bool*>(&target)) {
        if (!value.is_boolean())
            return core::Fail(kindMismatch(key, "a boolean"));
        **flag = value.get<bool>();
    } else if (auto* number = std::get_if<std::int64_t*>(&target)) {
        // is_number_integer also holds for unsigned values, so 9223372036854775808, one above
        // INT64_MAX, is refused here instead of turning negative. A value written as 1.0 is a
        // float and is refused too.
        if (!value.is_number_integer() ||
            (value.is_number_unsigned() &&
             value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)))
            return core::Fail(kindMismatch(key, "an integer"));
        **number = value.get<std::int64_t>();
    }
    return {};
}

}  // namespace

core::Status decodeFields(std::string_view text,
                          std::initializer_list<std::pair<std::string_view, fieldTarget>> fields) {
    if (auto valid = core::json::Validate(text); !valid)
        return core::Fail(valid.error());
    // Bytes that are not UTF-8 inside a text member are read as U+FFFD, not refused.
    auto lenient = core::json::WithReplacementCharacters(text);
    // With exceptions turned off, a parse failure comes back as a discarded value.
    auto doc = nlohmann::json::parse(lenient ? std::string_view(*lenient) : text, nullptr, false);
    if (doc.is_discarded())
        return core::Fail("malformed JSON text");
    // A bare null counts as an object without members.
    if (doc.is_null())
        return {};
    if (!doc.is_object())
        return core::Fail("the answer is not a JSON object");
    for (const auto& [key, target] : fields) {
        auto it = doc.find(key);
        // The target keeps what the caller put there, which serves as the default.
        if (it == doc.end() || it->is_null())
            continue;
        // Stops at the first mismatch; targets earlier in the list have already been written by
        // then.
        if (auto st = assign(key, *it, target); !st)
            return st;
    }
    return {};
}

}  // namespace shelvora::oauth::detail
