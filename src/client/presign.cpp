/*
 * Asks the server for a presign policy and turns the JSON answer into an AssetPresign. The three
 * public methods only pick the route; presignPolicy sends the file name and type as query
 * parameters, then decodePresign reads the members it knows and ignores the rest. Absent or null
 * members leave their field as constructed, so success alone does not prove that a URL is present.
 */
#include <nlohmann/json.hpp>

#include "client/client.hpp"
#include "core/text.hpp"

namespace shelvora::client {
namespace {

core::Status readText(const nlohmann::json& value, std::string_view name, std::string& out) {
    if (value.is_null())
        return {};
    if (!value.is_string())
        return core::Fail("member " + core::Quote(name) + " is not a string");
    out = value.get<std::string>();
    return {};
}

// Entries go into out as they are read, so a non-string item fails after earlier ones were stored;
// decodePresign then drops the whole policy. Unlike a null map, a null item is an error.
core::Status readTextMap(const nlohmann::json& value, std::string_view name,
                         std::map<std::string, std::string>& out) {
    if (value.is_null())
        return {};
    if (!value.is_object())
        return core::Fail("member " + core::Quote(name) + " is not an object");
    for (const auto& [key, item] : value.items()) {
        if (!item.is_string())
            return core::Fail("member " + core::Quote(name) + "." + key + " is not a string");
        out[key] = item.get<std::string>();
    }
    return {};
}

core::Result<AssetPresign> decodePresign(std::string_view body) {
    // With exceptions off, a syntax error comes back as a discarded value, which has to be tested
    // for before any other use of doc.
    auto doc = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded())
        return core::Fail("invalid JSON");
    AssetPresign policy;
    if (doc.is_null())
        return policy;
    if (!doc.is_object())
        return core::Fail("want a JSON object");
    // Keys match in any ASCII case, and items() walks them in sorted order: given both "URL" and
    // "url", the upper-case one is read first and the other overwrites it, unless its value is
    // null.
    for (const auto& [key, value] : doc.items()) {
        core::Status st;
        if (core::EqualFoldAscii(key, "url"))
            st = readText(value, key, policy.URL);
        else if (core::EqualFoldAscii(key, "method"))
            st = readText(value, key, policy.Method);
        else if (core::EqualFoldAscii(key, "fields"))
            st = readTextMap(value, key, policy.Fields);
        else if (core::EqualFoldAscii(key, "headers"))
            st = readTextMap(value, key, policy.Headers);
        if (!st)
            return core::Fail(st.error());
    }
    return policy;
}

}  // namespace

core::Result<AssetPresign> Client::presignPolicy(Ctx ctx, std::string_view path,
                                                 std::string_view filename,
                                                 std::string_view type) const {
    http::Query query{{"filename", {std::string(filename)}}, {"type", {std::string(type)}}};
    auto response = getResponse(ctx, path, query);
    if (!response)
        return core::Fail(response.error());
    // Checked before decoding, since a cut-off body would otherwise surface as invalid JSON.
    if (response->bodyError)
        return core::Fail(core::Wrap("read response body", *response->bodyError));
    auto policy = decodePresign(response->body);
    if (!policy)
        return core::Fail(core::Wrap("decode presign response", policy.error()));
    return policy;
}

core::Result<AssetPresign> Client::PresignAsset(Ctx ctx, std::string_view filename,
                                                std::string_view type) const {
    return presignPolicy(ctx, "/assets/presign", filename, type);
}
core::Result<AssetPresign> Client::PresignPublicationCover(Ctx ctx, std::string_view filename,
                                                           std::string_view type) const {
    return presignPolicy(ctx, "/publications/cover/presign", filename, type);
}
core::Result<AssetPresign> Client::PresignUserAvatar(Ctx ctx, std::string_view filename,
                                                     std::string_view type) const {
    return presignPolicy(ctx, "/users/avatar/presign", filename, type);
}

}  // namespace shelvora::client
