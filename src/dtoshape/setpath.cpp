#include "dtoshape/setpath.hpp"

#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "apierr/apierr.hpp"
#include "core/text.hpp"

namespace shelvora::dtoshape {

namespace {

core::Error usage(std::string text) {
    return apierr::NewUsageError(core::Error(std::move(text)));
}

core::Error pathError(std::string_view path, std::string_view problem) {
    return usage(fmt::format("invalid --set path {}: {}", core::Quote(path), problem));
}

// A decimal integer with an optional sign, as the path grammar allows; negative values are
// refused by the caller.
std::optional<std::int64_t> parseIndex(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || digits[0] == '-' || ec != std::errc{} ||
        end != digits.data() + digits.size())
        return std::nullopt;
    return negative ? -value : value;
}

}  // namespace

core::Result<std::vector<PathToken>> parsePath(std::string_view path) {
    if (path.empty())
        return core::Fail(usage("invalid --set: empty key"));
    std::vector<PathToken> tokens;
    std::size_t i = 0;
    while (i < path.size()) {
        char c = path[i];
        if (c == '.' || (c == '[' && i == 0)) {
            if (i == 0)
                return core::Fail(pathError(path, "empty path segment"));
            ++i;
            if (i == path.size())
                return core::Fail(pathError(path, "trailing '.'"));
            if (path[i] == '.' || path[i] == '[')
                return core::Fail(pathError(path, "empty path segment"));
        } else if (c == '[') {
            std::size_t close = path.find(']', i + 1);
            if (close == std::string_view::npos)
                return core::Fail(pathError(path, "unterminated '['"));
            std::string_view text = path.substr(i + 1, close - i - 1);
            auto index = parseIndex(text);
            if (!index || *index < 0) {
                return core::Fail(
                    pathError(path, fmt::format("bad array index {}", core::Quote(text))));
            }
            tokens.push_back(PathToken{.key = "", .index = *index});
            i = close + 1;
        } else {
            std::size_t end = path.find_first_of(".[", i);
            if (end == std::string_view::npos)
                end = path.size();
            tokens.push_back(PathToken{.key = std::string(path.substr(i, end - i)), .index = -1});
            i = end;
        }
    }
    return tokens;
}

core::Status setIn(nlohmann::json& container, std::span<const PathToken> tokens,
                   const std::string& value, std::string_view path) {
    // A loop rather than recursion: a path is outside input and may be very deep.
    nlohmann::json* current = &container;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const PathToken& token = tokens[i];
        if (token.isIndex() ? !current->is_array() : !current->is_object()) {
            return core::Fail(pathError(path,
                                        "a segment conflicts with an existing non-container "
                                        "value (from -f/stdin or an earlier --set)"));
        }
        nlohmann::json* slot = nullptr;
        if (token.isIndex()) {
            auto length = static_cast<std::int64_t>(current->size());
            if (token.index > length) {
                return core::Fail(pathError(
                    path, fmt::format("index {} skips past the end (next free is {}); fill "
                                      "arrays in order or build them via -f",
                                      token.index, length)));
            }
            if (token.index == length)
                current->push_back(nullptr);
            slot = &(*current)[static_cast<std::size_t>(token.index)];
        } else {
            slot = &(*current)[token.key];
        }
        if (i + 1 == tokens.size()) {
            *slot = value;
        } else if (slot->is_null()) {
            *slot = tokens[i + 1].isIndex() ? nlohmann::json::array() : nlohmann::json::object();
        }
        current = slot;
    }
    return {};
}

core::Status applySet(nlohmann::json& body, std::string_view entry) {
    std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos)
        return core::Fail(
            usage(fmt::format("invalid --set {}: want key=value", core::Quote(entry))));
    std::string_view path = entry.substr(0, eq);
    auto tokens = parsePath(path);
    if (!tokens)
        return core::Fail(tokens.error());
    if (body.is_null())
        body = nlohmann::json::object();
    return setIn(body, *tokens, std::string(entry.substr(eq + 1)), path);
}

core::Status applySets(nlohmann::json& body, std::span<const std::string> entries) {
    for (const std::string& entry : entries) {
        if (auto status = applySet(body, entry); !status)
            return status;
    }
    return {};
}

}  // namespace shelvora::dtoshape
