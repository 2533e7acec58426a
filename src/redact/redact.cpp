#include "redact/redact.hpp"

#include <array>
#include <nlohmann/json.hpp>

#include "core/json_encode.hpp"
#include "core/json_lenient.hpp"

namespace shelvora::redact {
namespace {

constexpr std::array<std::string_view, 7> kSecretMembers = {
    "access_token", "refresh_token",         "code",          "code_verifier",
    "password",     "password_confirmation", "client_secret",
};

}  // namespace

std::string RedactJSONSecrets(std::string_view body) {
    return RedactJSONSecrets(body, {});
}

std::string RedactJSONSecrets(std::string_view body,
                              std::span<const std::string_view> extraMembers) {
    auto doc = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    // One character our decoder refuses must not leave the secrets around it in the clear.
    if (doc.is_discarded()) {
        if (auto lenient = core::json::WithReplacementCharacters(body))
            doc = nlohmann::json::parse(*lenient, nullptr, /*allow_exceptions=*/false);
    }
    if (!doc.is_object())
        return std::string(body);
    auto redact = [&doc](std::string_view name) {
        if (auto it = doc.find(name); it != doc.end())
            *it = "REDACTED";
    };
    for (auto name : kSecretMembers)
        redact(name);
    for (auto name : extraMembers)
        redact(name);
    core::json::NumbersToDoubles(doc);
    auto encoded = core::json::Encode(doc);
    return encoded ? *encoded : std::string(body);
}

}  // namespace shelvora::redact
