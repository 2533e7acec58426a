#include "redact/redact.hpp"

#include <array>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/json_encode.hpp"
#include "core/text.hpp"

namespace shelvora::redact {
namespace {

constexpr std::array<std::string_view, 7> kSecretMembers = {
    "access_token", "refresh_token",         "code",          "code_verifier",
    "password",     "password_confirmation", "client_secret",
};

std::optional<char32_t> hex4At(std::string_view s, std::size_t pos) {
    if (pos + 4 > s.size())
        return std::nullopt;
    char32_t value = 0;
    for (char c : s.substr(pos, 4)) {
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<char32_t>(digit);
    }
    return value;
}

bool isSurrogate(char32_t cp) {
    return cp >= 0xD800 && cp < 0xE000;
}

// Senders do put invalid UTF-8 and unpaired surrogate escapes into otherwise sound JSON; a
// lenient decoder reads both as U+FFFD, while our parser refuses the whole body, which would
// then be printed with its secrets. Rewriting them the lenient way first keeps the redaction.
std::string withReplacementCharacters(std::string_view body) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(body.size());
    std::size_t pos = 0;
    while (pos < body.size()) {
        if (body[pos] == '\\' && pos + 1 < body.size()) {
            auto cp = body[pos + 1] == 'u' ? hex4At(body, pos + 2) : std::nullopt;
            if (!cp) {
                out.append(body.substr(pos, 2));
                pos += 2;
                continue;
            }
            if (*cp < 0xDC00 && isSurrogate(*cp) && body.substr(pos + 6, 2) == "\\u") {
                if (auto low = hex4At(body, pos + 8); low && *low >= 0xDC00 && isSurrogate(*low)) {
                    out.append(body.substr(pos, 12));
                    pos += 12;
                    continue;
                }
            }
            out.append(isSurrogate(*cp) ? std::string_view("\\ufffd") : body.substr(pos, 6));
            pos += 6;
            continue;
        }
        std::size_t length = 0;
        if (core::ValidUtf8At(body, pos, length)) {
            out.append(body.substr(pos, length));
            pos += length;
        } else {
            out.append(kReplacement);
            ++pos;
        }
    }
    return out;
}

}  // namespace

std::string RedactJSONSecrets(std::string_view body) {
    auto doc = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded())
        doc = nlohmann::json::parse(withReplacementCharacters(body), nullptr,
                                    /*allow_exceptions=*/false);
    if (!doc.is_object())
        return std::string(body);
    for (auto name : kSecretMembers) {
        if (auto it = doc.find(name); it != doc.end())
            *it = "REDACTED";
    }
    core::json::NumbersToDoubles(doc);
    auto encoded = core::json::Encode(doc);
    return encoded ? *encoded : std::string(body);
}

}  // namespace shelvora::redact
