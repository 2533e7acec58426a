/*
 * Turns decoded JSON values into short display texts. A value of an unsuitable type gives an empty
 * text instead of an error, so callers need no checks of their own. The join functions share one
 * loop and differ only in how they pick a text from an element. Only renderValue strips control
 * characters; names, titles and joined texts are returned as they came.
 */
#include "output/value.hpp"

#include <array>
#include <charconv>
#include <cstdint>

#include "core/number_format.hpp"
#include "output/sanitize.hpp"
#include "output/text.hpp"

namespace shelvora::output {
namespace {

// Whether `x` equals its conversion to a 64-bit integer (which must be in range to exist).
bool isInt64Valued(double x) {
    // The upper bound is exclusive because the largest 64-bit integer is 2^63 - 1. The range is
    // tested before the cast, since converting an out-of-range double is undefined; NaN fails the
    // comparisons too.
    constexpr double limit = 9223372036854775808.0;  // 2^63
    return x >= -limit && x < limit && static_cast<double>(static_cast<std::int64_t>(x)) == x;
}

std::string renderNumber(double x) {
    if (isInt64Valued(x))
        return std::to_string(static_cast<std::int64_t>(x));
    return core::FormatFloatGeneral(x);
}

// The member as a text; missing or not a text counts as empty.
std::string textMember(const nlohmann::json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return {};
    return it->get<std::string>();
}

// Calls `pick` on each array element and leaves out empty results together with their separator,
// so picks of "a", "" and "b" give "a, b".
template <class Pick>
std::string joinPicked(const nlohmann::json& value, std::string_view separator, Pick pick) {
    if (!value.is_array())
        return {};
    std::string out;
    bool first = true;
    for (const auto& element : value) {
        std::string part = pick(element);
        if (part.empty())
            continue;
        if (!first)
            out.append(separator);
        first = false;
        out += part;
    }
    return out;
}

std::string oneDecimal(double x) {
    // The largest double has 309 integral digits.
    std::array<char, 320> buf{};
    // With sign, point and one decimal the longest result is 312 characters, so the buffer is
    // large enough and `ec` is not consulted.
    auto [end, ec] =
        std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed, 1);
    std::string text(buf.data(), end);
    // Whole results lose their decimal: 1.0 is shown as "1", while 1.5 stays.
    if (text.ends_with(".0"))
        text.resize(text.size() - 2);
    return text;
}

}  // namespace

std::string renderValue(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::boolean:
            return value.get<bool>() ? "true" : "false";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float:
            // Integers pass through double as well, so those beyond 2^53 may be rounded:
            // 9007199254740993 is shown as 9007199254740992.
            return renderNumber(value.get<double>());
        case nlohmann::json::value_t::object:
            return "{…}";
        case nlohmann::json::value_t::array:
            return std::to_string(value.size()) + (value.size() == 1 ? " item" : " items");
        case nlohmann::json::value_t::string:
            return stripControl(value.get_ref<const std::string&>());
        default:
            return {};
    }
}

std::string titleLabel(std::string_view key) {
    return upperFirst(key);
}

std::string JoinIdentifiers(const nlohmann::json& value) {
    return joinPicked(value, ", ", [](const nlohmann::json& element) -> std::string {
        if (!element.is_object())
            return {};
        std::string type = textMember(element, "type");
        std::string id = textMember(element, "value");
        // An element is skipped only when both parts are missing; with one of them the colon
        // stays, as in "isbn:".
        if (type.empty() && id.empty())
            return {};
        return type + ":" + id;
    });
}

std::string JoinNames(const nlohmann::json& value, std::string_view separator) {
    return joinPicked(value, separator, [](const nlohmann::json& element) {
        return element.is_object() ? textMember(element, "name") : std::string();
    });
}

std::string JoinStrings(const nlohmann::json& value, std::string_view separator) {
    return joinPicked(value, separator, [](const nlohmann::json& element) {
        return element.is_string() ? element.get<std::string>() : std::string();
    });
}

std::string ObjectName(const nlohmann::json& value) {
    return value.is_object() ? textMember(value, "name") : std::string();
}

std::string TitleWithID(const nlohmann::json& value) {
    if (!value.is_object() || value.empty())
        return {};
    std::string title = textMember(value, "title");
    auto idMember = value.find("id");
    // The id may be a number or a text, so it goes through renderValue; a null id comes back empty
    // and counts as missing.
    const std::string id = idMember == value.end() ? std::string() : renderValue(*idMember);
    if (!title.empty() && !id.empty())
        return title + " (#" + id + ")";
    if (!title.empty())
        return title;
    if (!id.empty())
        return "#" + id;
    return {};
}

std::string HumanizeBytes(const nlohmann::json& value) {
    if (!value.is_number())
        return {};
    double size = value.get<double>();
    if (size < 0)
        return {};
    if (size < 1024)
        return std::to_string(static_cast<std::int64_t>(size)) + " B";
    static constexpr std::array<std::string_view, 5> units = {"KB", "MB", "GB", "TB", "PB"};
    // A power of two, so multiplying by it is as exact as dividing by 1024.
    constexpr double perUnit = 1.0 / 1024;
    std::size_t unit = 0;
    size *= perUnit;
    // The second condition stops at the last unit, so larger sizes simply show 1024 PB and more.
    while (size >= 1024 && unit + 1 < units.size()) {
        size *= perUnit;
        ++unit;
    }
    // Rounding to one decimal must never show 1024.0 of a unit below the largest.
    if (size >= 1023.95 && unit + 1 < units.size()) {
        // 1048575 bytes arrive here as about 1023.999 KB; one more step makes that 0.999999 MB,
        // which is shown as "1 MB".
        size *= perUnit;
        ++unit;
    }
    return oneDecimal(size) + " " + std::string(units[unit]);
}

}  // namespace shelvora::output
