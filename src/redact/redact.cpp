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

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Form fields and headers of an upload policy that sign it or name its credentials (the
// signature and credential fields of the various object stores, their session tokens).
bool isPolicyCredential(std::string_view name) {
    const std::string lower = lowerAscii(name);
    for (std::string_view exact : {"policy", "authorization", "awsaccesskeyid"})
        if (lower == exact)
            return true;
    for (std::string_view part : {"signature", "credential", "token"})
        if (lower.find(part) != std::string::npos)
            return true;
    return false;
}

// The member whose name matches `name` regardless of case, as a presign answer is read.
nlohmann::json* memberFolded(nlohmann::json& object, std::string_view name) {
    for (auto& [key, value] : object.items())
        if (lowerAscii(key) == name)
            return &value;
    return nullptr;
}

// A presign answer ({"url", "method", "fields", "headers"}) carries what lets anyone upload in
// the user's name: the policy and its signature among the form fields, credentials among the
// headers, and with a presigned URL the signature in its query.
void redactUploadPolicy(nlohmann::json& doc) {
    auto* fields = memberFolded(doc, "fields");
    if (fields == nullptr || !fields->is_object())
        return;
    for (auto* group : {fields, memberFolded(doc, "headers")}) {
        if (group == nullptr || !group->is_object())
            continue;
        for (auto& [name, value] : group->items())
            if (isPolicyCredential(name))
                value = "REDACTED";
    }
    if (auto* url = memberFolded(doc, "url"); url != nullptr && url->is_string()) {
        const auto& text = url->get_ref<const std::string&>();
        if (auto query = text.find('?'); query != std::string::npos)
            *url = text.substr(0, query + 1) + "REDACTED";
    }
}

// A query that signs its URL or carries a credential in one of its parameters.
bool signsURL(std::string_view query) {
    while (!query.empty()) {
        auto end = query.find('&');
        auto param = query.substr(0, end);
        if (isPolicyCredential(param.substr(0, param.find('='))))
            return true;
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    }
    return false;
}

// Signed URLs anywhere in the document (a record's download links, a presigned URL) let
// anyone who reads them fetch the file until they expire, so their queries go. Says whether
// anything changed.
bool redactSignedURLs(nlohmann::json& value) {
    if (value.is_structured()) {
        bool changed = false;
        for (auto& item : value)
            changed = redactSignedURLs(item) || changed;
        return changed;
    }
    if (!value.is_string())
        return false;
    const auto& text = value.get_ref<const std::string&>();
    auto query = text.find('?');
    if (!(text.starts_with("https://") || text.starts_with("http://")) ||
        query == std::string::npos || !signsURL(std::string_view(text).substr(query + 1)))
        return false;
    value = text.substr(0, query + 1) + "REDACTED";
    return true;
}

std::string encodedOr(nlohmann::json& doc, std::string_view body) {
    core::json::NumbersToDoubles(doc);
    auto encoded = core::json::Encode(doc);
    return encoded ? *encoded : std::string(body);
}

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
    if (doc.is_array() && redactSignedURLs(doc))
        return encodedOr(doc, body);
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
    redactUploadPolicy(doc);
    redactSignedURLs(doc);
    return encodedOr(doc, body);
}

}  // namespace shelvora::redact
