#include "output/decode.hpp"

#include <charconv>
#include <optional>

#include "core/json_raw.hpp"
#include "core/text.hpp"

namespace shelvora::output {
namespace {

std::string replaceInvalidUtf8(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t pos = 0; pos < raw.size();)
        core::AppendUtf8(out, core::DecodeUtf8(raw, pos));
    return out;
}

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

// Valid JSON text may escape half of a surrogate pair without the other half. That is no
// character, and the DOM refuses the whole record for it; such an escape is rewritten as
// \ufffd instead. Returns nothing when the text has no such escape. `raw` must be valid JSON,
// so that every backslash begins an escape.
std::optional<std::string> replaceLoneSurrogates(std::string_view raw) {
    std::string out;
    std::size_t copied = 0;
    bool replaced = false;
    for (std::size_t pos = raw.find('\\'); pos != std::string_view::npos;) {
        const auto unit = escapedUnit(raw, pos);
        std::size_t next = pos + (unit ? 6 : 2);
        if (isHighSurrogate(unit) && isLowSurrogate(escapedUnit(raw, next))) {
            next += 6;
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            out.append(raw, copied, pos - copied).append("\\ufffd");
            copied = next;
            replaced = true;
        }
        pos = raw.find('\\', next);
    }
    if (!replaced)
        return std::nullopt;
    return out.append(raw.substr(copied));
}

core::Result<nlohmann::json> parse(std::string_view raw) {
    try {
        return nlohmann::json::parse(raw);
    } catch (const nlohmann::json::exception& e) {
        return core::Fail(std::string("invalid JSON: ") + e.what());
    }
}

}  // namespace

core::Result<nlohmann::json> decodeObject(std::string_view raw) {
    if (auto st = core::json::Validate(raw); !st)
        return std::unexpected(st.error());
    // Validation leaves only bytes inside texts that can be invalid UTF-8, which the DOM
    // refuses; read them as replacement characters instead.
    std::string repaired;
    std::size_t length = 0;
    for (std::size_t pos = 0; pos < raw.size(); pos += length) {
        if (!core::ValidUtf8At(raw, pos, length)) {
            repaired = replaceInvalidUtf8(raw);
            raw = repaired;
            break;
        }
    }
    if (auto unpaired = replaceLoneSurrogates(raw)) {
        repaired = std::move(*unpaired);
        raw = repaired;
    }
    auto value = parse(raw);
    if (!value)
        return value;
    if (!value->is_object())
        return core::Fail(std::string("cannot decode ") + value->type_name() + " as an object");
    return value;
}

}  // namespace shelvora::output
