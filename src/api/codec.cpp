/*
 * Backs the codec's templates with parsing, error wording and the search for a member's source
 * text. ParseJSON builds the tree; while it is decoded, rawChildren and rawMember follow the
 * original bytes one level at a time, so raw-JSON members can keep them. Both return empty when
 * the text can't be found, and decoding then relies on the tree.
 */
#include "api/codec.hpp"

#include <fmt/format.h>

#include "core/json_raw.hpp"

namespace shelvora::api {

namespace detail {

core::Status encodeRaw(const V3PublicationResponse_Publishable& value, orderedJSON& out) {
    try {
        out = orderedJSON::parse(value.MarshalJSON());
    } catch (const nlohmann::json::exception& e) {
        return core::Fail(fmt::format("encode publishable: {}", e.what()));
    }
    return {};
}

core::Error mismatch(const std::string& path, std::string_view want, const nlohmann::json& got) {
    return core::Error(fmt::format("decode {}: want {}, got {}", path, want, got.type_name()));
}

std::string memberPath(const std::string& path, std::string_view key) {
    std::string out;
    out.reserve(path.size() + 1 + key.size());
    return out.append(path).append(".").append(key);
}

std::vector<core::json::OutlineEntry> rawChildren(std::string_view raw) {
    if (raw.empty())
        return {};
    auto outline = core::json::MakeOutline(raw, 1);
    if (!outline)
        return {};
    return std::move(outline->entries);
}

std::string_view rawMember(const std::vector<core::json::OutlineEntry>& children,
                           std::string_view key) {
    auto named = [key](std::string_view literal) {
        if (literal.find('\\') == std::string_view::npos)
            return literal.substr(1, literal.size() - 2) == key;
        try {
            return nlohmann::json::parse(literal).get<std::string>() == key;
        } catch (const nlohmann::json::exception&) {
            return false;
        }
    };
    // Searching from the end makes the last duplicate win: {"a":1,"a":2} yields 2, the value the
    // tree holds.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (named(it->key))
            return it->value;
    }
    return {};
}

}  // namespace detail

core::Result<nlohmann::json> ParseJSON(std::string_view bytes) {
    // The validator's messages read like any JSON decoder's and it refuses absurd nesting
    // before a tree is built.
    if (auto valid = core::json::Validate(bytes); !valid)
        return core::Fail(valid.error());
    try {
        return nlohmann::json::parse(bytes);
    } catch (const nlohmann::json::exception& e) {
        // What is left is text that is not UTF-8; drop the library's internal tag
        // ("[json.exception.parse_error.101] ") from the message.
        std::string text = e.what();
        if (auto end = text.find("] "); text.starts_with("[json.exception.") && end != text.npos)
            text.erase(0, end + 2);
        return core::Fail(std::move(text));
    }
}

}  // namespace shelvora::api
