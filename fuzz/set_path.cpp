// --set entries, one per input line, applied in order to an empty body as the write commands
// do. Every refusal is a usage error; a path that parses prints back to the same steps; an
// entry that applies leaves its value at its path; the finished body always encodes.
#include <string>
#include <vector>

#include "apierr/apierr.hpp"
#include "check.hpp"
#include "core/json_encode.hpp"
#include "dtoshape/setpath.hpp"

namespace dtoshape = shelvora::dtoshape;

namespace {

// Lines after the sixteenth are ignored.
constexpr std::size_t kMaxEntries = 16;

// Writes the steps back in path syntax: an index goes in brackets with no dot, and a key gets a
// dot unless it comes first. Key a, index 2, key b gives "a[2].b". Keys are written unescaped.
std::string render(const std::vector<dtoshape::PathToken>& tokens) {
    std::string out;
    for (const auto& token : tokens) {
        if (token.isIndex()) {
            out += "[" + std::to_string(token.index) + "]";
        } else {
            if (!out.empty())
                out += ".";
            out += token.key;
        }
    }
    return out;
}

bool isUsage(const shelvora::core::Error& err) {
    return shelvora::core::As<shelvora::apierr::UsageError>(err) != nullptr;
}

// Follows the steps without creating anything and returns null at the first one that doesn't fit.
// The checks precede each lookup because a const lookup of a missing key or index is undefined.
// The result points into body and holds only until body changes.
const nlohmann::json* find(const nlohmann::json& body,
                           const std::vector<dtoshape::PathToken>& tokens) {
    const nlohmann::json* at = &body;
    for (const auto& token : tokens) {
        if (token.isIndex()) {
            if (!at->is_array() || static_cast<std::size_t>(token.index) >= at->size())
                return nullptr;
            at = &(*at)[static_cast<std::size_t>(token.index)];
        } else {
            if (!at->is_object() || !at->contains(token.key))
                return nullptr;
            at = &(*at)[token.key];
        }
    }
    return at;
}

void checkEntry(nlohmann::json& body, std::string_view entry) {
    // Only the first '=' separates: "a=b=c" has path "a" and value "b=c". Without one, the whole
    // entry is tried as a path.
    std::string_view path = entry.substr(0, entry.find('='));
    auto tokens = dtoshape::parsePath(path);
    if (tokens) {
        FUZZ_CHECK(!tokens->empty());
        auto again = dtoshape::parsePath(render(*tokens));
        FUZZ_CHECK(again.has_value() && *again == *tokens);
    } else {
        FUZZ_CHECK(isUsage(tokens.error()));
    }

    auto applied = dtoshape::applySet(body, entry);
    if (!applied) {
        FUZZ_CHECK(isUsage(applied.error()));
        return;
    }
    // Success requires a path that parsed on its own above and an '=' in the entry, which the two
    // lookups below rely on.
    FUZZ_CHECK(tokens.has_value() && entry.find('=') != std::string_view::npos);
    const nlohmann::json* value = find(body, *tokens);
    FUZZ_CHECK(value != nullptr && value->is_string());
    // Values stay text: "a=5" must leave the string "5", not a number.
    FUZZ_CHECK(value->get_ref<const std::string&>() == entry.substr(entry.find('=') + 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    std::string_view input = shelvora::fuzz::AsText(data, size);
    nlohmann::json body;
    // A blank line between others is still passed on as an entry, while a final newline adds none.
    for (std::size_t n = 0; n < kMaxEntries && !input.empty(); ++n) {
        std::size_t end = input.find('\n');
        checkEntry(body, input.substr(0, end));
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    }
    FUZZ_CHECK(shelvora::core::json::Encode(body).has_value());
    return 0;
}
