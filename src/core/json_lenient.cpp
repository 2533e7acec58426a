#include "core/json_lenient.hpp"

#include <charconv>

#include "core/text.hpp"

namespace shelvora::core::json {
namespace {

// The code unit of a \uXXXX escape at `pos`, if there is one.
std::optional<unsigned> escapedUnit(std::string_view raw, std::size_t pos) {
    if (pos + 6 > raw.size() || raw[pos] != '\\' || raw[pos + 1] != 'u')
        return std::nullopt;
    unsigned unit = 0;
    const char* last = raw.data() + pos + 6;
    auto [end, ec] = std::from_chars(raw.data() + pos + 2, last, unit, 16);
    if (ec != std::errc() || end != last)
        return std::nullopt;
    return unit;
}

bool isHighSurrogate(std::optional<unsigned> unit) {
    return unit && *unit >= 0xD800 && *unit <= 0xDBFF;
}

bool isLowSurrogate(std::optional<unsigned> unit) {
    return unit && *unit >= 0xDC00 && *unit <= 0xDFFF;
}

}  // namespace

std::optional<std::string> WithReplacementCharacters(std::string_view raw) {
    std::string out;
    std::size_t copied = 0;
    bool changed = false;
    auto replace = [&](std::size_t from, std::size_t to, std::string_view with) {
        out.append(raw, copied, from - copied).append(with);
        copied = to;
        changed = true;
    };
    for (std::size_t pos = 0, length = 0; pos < raw.size(); pos += length) {
        const auto byte = static_cast<unsigned char>(raw[pos]);
        if (byte == '\\') {
            // Every other escape is two bytes long; skipping them whole keeps an escaped
            // backslash from being read as the start of a \u escape.
            const auto unit = escapedUnit(raw, pos);
            length = unit ? 6 : 2;
            if (isHighSurrogate(unit) && isLowSurrogate(escapedUnit(raw, pos + 6)))
                length = 12;
            else if (isHighSurrogate(unit) || isLowSurrogate(unit))
                replace(pos, pos + 6, "\\ufffd");
        } else if (byte < 0x80) {
            length = 1;
        } else if (!ValidUtf8At(raw, pos, length)) {
            length = 1;
            replace(pos, pos + 1, "\xEF\xBF\xBD");
        }
    }
    if (!changed)
        return std::nullopt;
    return out.append(raw.substr(copied));
}

}  // namespace shelvora::core::json
