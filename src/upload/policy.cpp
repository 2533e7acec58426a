/*
 * Turns the JSON answer to a presign request into a Policy. Parsing yields an ordered tree,
 * decodeInto routes its members by name, and the small helpers check kinds and name the offending
 * member in their errors. Parser exceptions are caught at the entry point, so callers see a Result
 * either way. A successful decode does not mean the policy is complete; RequiredKey checks the
 * storage key separately.
 */
#include "upload/policy.hpp"

#include <nlohmann/json.hpp>

#include "core/text.hpp"

namespace shelvora::upload {
namespace {

using json = nlohmann::ordered_json;

// Null counts as an empty string, while numbers, booleans and other kinds are errors and are not
// converted.
core::Result<std::string> stringMember(std::string_view name, const json& value) {
    if (value.is_null())
        return std::string();
    if (!value.is_string())
        return core::Fail(std::string(name) + ": want a string, got " + value.type_name());
    return value.get<std::string>();
}

core::Status stringField(std::string_view name, const json& value, std::string& out) {
    auto text = stringMember(name, value);
    if (!text)
        return core::Fail(text.error());
    out = std::move(*text);
    return {};
}

// Null empties the map, but an object is merged into it: if both "fields" and "Fields" occur,
// entries of the first survive unless the second repeats their key.
core::Status stringMap(std::string_view name, const json& value,
                       std::map<std::string, std::string>& out) {
    if (value.is_null()) {
        out.clear();
        return {};
    }
    if (!value.is_object())
        return core::Fail(std::string(name) + ": want an object, got " + value.type_name());
    for (const auto& [key, v] : value.items()) {
        // The path joins member and key, so a number under key in fields fails as "fields.key:
        // want a string, got number".
        auto text = stringMember(std::string(name) + "." + key, v);
        if (!text)
            return core::Fail(text.error());
        out[key] = std::move(*text);
    }
    return {};
}

core::Status decodeInto(const json& doc, Policy& policy) {
    // A bare null leaves the policy as it was, here with all members empty, and is not an error.
    if (doc.is_null())
        return {};
    if (!doc.is_object())
        return core::Fail(std::string("want an object, got ") + doc.type_name());
    // Members are visited in document order, so a later spelling of a name wins.
    for (const auto& [key, value] : doc.items()) {
        core::Status st;
        if (core::EqualFoldAscii(key, "url")) {
            st = stringField("url", value, policy.URL);
        } else if (core::EqualFoldAscii(key, "method")) {
            st = stringField("method", value, policy.Method);
        } else if (core::EqualFoldAscii(key, "fields")) {
            st = stringMap("fields", value, policy.Fields);
        } else if (core::EqualFoldAscii(key, "headers")) {
            st = stringMap("headers", value, policy.Headers);
        }
        if (!st)
            return st;
    }
    return {};
}

}  // namespace

core::Result<Policy> DecodePresign(std::string_view body) {
    Policy policy;
    // json::parse throws on malformed text; the try block also covers the decoding, so a library
    // exception there gets the same prefix.
    try {
        auto doc = json::parse(body);
        if (auto st = decodeInto(doc, policy); !st)
            return core::Fail(core::Wrap("decode presign response", st.error()));
    } catch (const json::exception& e) {
        return core::Fail(core::Wrap("decode presign response", core::Error(e.what())));
    }
    return policy;
}

// The lookup of "key" is case-sensitive, unlike the top-level member names. A null value was
// decoded to an empty string and so fails here too.
core::Result<std::string> RequiredKey(const Policy& policy) {
    auto it = policy.Fields.find("key");
    if (it == policy.Fields.end() || it->second.empty())
        return core::Fail("presign response missing required 'key' field");
    return it->second;
}

}  // namespace shelvora::upload
