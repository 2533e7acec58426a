#include "dtoshape/coerce.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "apierr/apierr.hpp"
#include "core/text.hpp"

namespace shelvora::dtoshape {

namespace {

std::optional<bool> parseBool(std::string_view text) {
    constexpr std::array<std::string_view, 6> yes{"1", "t", "T", "TRUE", "true", "True"};
    constexpr std::array<std::string_view, 6> no{"0", "f", "F", "FALSE", "false", "False"};
    for (std::size_t i = 0; i < yes.size(); ++i) {
        if (text == yes[i])
            return true;
        if (text == no[i])
            return false;
    }
    return std::nullopt;
}

// A leading "+" is accepted as a sign; the parsers below do not take it themselves.
std::string_view withoutPlus(std::string_view text) {
    if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+')
        return text.substr(1);
    return text;
}

std::optional<std::int64_t> parseInteger(std::string_view text) {
    text = withoutPlus(text);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Decimal notation only: digits with an optional fraction and exponent. Hexadecimal, inf and
// nan are refused, and so are values beyond the range of a double.
std::optional<double> parseNumber(std::string_view text) {
    text = withoutPlus(text);
    double value = 0;
    auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() ||
        !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The converted value, or nullopt when the text does not fit the kind.
std::optional<nlohmann::json> convert(api::ScalarKind kind, std::string_view text) {
    switch (kind) {
        case api::ScalarKind::Boolean:
            if (auto b = parseBool(text))
                return nlohmann::json(*b);
            return std::nullopt;
        case api::ScalarKind::Integer:
            if (auto i = parseInteger(text))
                return nlohmann::json(*i);
            return std::nullopt;
        case api::ScalarKind::Number:
            if (auto d = parseNumber(text))
                return nlohmann::json(*d);
            return std::nullopt;
        case api::ScalarKind::None:
            break;
    }
    return std::nullopt;
}

std::string_view expectation(api::ScalarKind kind) {
    switch (kind) {
        case api::ScalarKind::Boolean:
            return "a boolean (true/false)";
        case api::ScalarKind::Integer:
            return "an integer";
        default:
            return "a number";
    }
}

}  // namespace

core::Result<nlohmann::json> coerceTypes(nlohmann::json body, const api::Schema* schema) {
    if (schema == nullptr || !body.is_object())
        return body;
    for (auto& [key, value] : body.items()) {
        if (!value.is_string())
            continue;
        const api::Field* field = schema->find(key);
        api::ScalarKind kind = field ? field->scalar() : api::ScalarKind::None;
        if (kind == api::ScalarKind::None)
            continue;
        const auto& text = value.get_ref<const std::string&>();
        auto converted = convert(kind, text);
        if (!converted) {
            return core::Fail(apierr::NewUsageError(core::Error(fmt::format(
                "--set {} expects {}, got {}", key, expectation(kind), core::Quote(text)))));
        }
        value = std::move(*converted);
    }
    return body;
}

}  // namespace shelvora::dtoshape
