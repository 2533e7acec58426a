#include "auth/token_blob.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "core/text.hpp"

namespace shelvora::auth {

namespace {

using Json = nlohmann::ordered_json;

// The text members in the order they are written; `Blob` is TokenBlob or const TokenBlob.
template <class Blob>
auto textMembers(Blob& blob) {
    return std::to_array<std::pair<std::string_view, decltype(&blob.AccessToken)>>({
        {"access_token", &blob.AccessToken},
        {"refresh_token", &blob.RefreshToken},
        {"expiry", &blob.Expiry},
        {"issuer", &blob.Issuer},
        {"client_id", &blob.ClientID},
        {"username", &blob.Username},
        {"password", &blob.Password},
    });
}

// The library's exception texts start with an "[json.exception...] " tag meant for developers,
// and a syntax error quotes the text it last read, which in a keychain entry is a token or a
// password: that part never reaches a message.
std::string decodeMessage(const std::exception& e) {
    std::string_view what = e.what();
    if (auto end = what.find("] "); what.starts_with("[json.exception") && end != what.npos)
        what.remove_prefix(end + 2);
    if (auto quoted = what.find("; last read:"); quoted != what.npos)
        what = what.substr(0, quoted);
    return std::string(what);
}

core::Status readText(const Json& in, std::string_view key, std::string& out) {
    auto it = in.find(key);
    if (it == in.end() || it->is_null())
        return {};
    if (!it->is_string())
        return core::Fail("member \"" + std::string(key) + "\" is not a string");
    out = it->get<std::string>();
    return {};
}

}  // namespace

core::Result<std::string> EncodeTokenBlob(const TokenBlob& blob) {
    Json out = Json::object();
    out["v"] = blob.V;
    for (const auto& [key, value] : textMembers(blob)) {
        // JSON text is UTF-8; the encoder would swap stray bytes for U+FFFD and so store a
        // different password than the one given.
        if (!core::ValidUtf8(*value))
            return core::Fail("member \"" + std::string(key) + "\" is not valid UTF-8");
        if (!value->empty() || key == "access_token")
            out[std::string(key)] = *value;
    }
    return out.dump();
}

core::Result<TokenBlob> DecodeTokenBlob(std::string_view json) {
    Json in;
    try {
        in = Json::parse(json);
    } catch (const Json::exception& e) {
        return core::Fail(decodeMessage(e));
    }
    if (!in.is_object())
        return core::Fail("token blob is not a JSON object");
    TokenBlob blob;
    if (auto it = in.find("v"); it != in.end() && !it->is_null()) {
        if (!it->is_number_integer())
            return core::Fail("member \"v\" is not an integer");
        auto v = it->get<std::int64_t>();
        if (v < INT32_MIN || v > INT32_MAX)
            return core::Fail("member \"v\" is out of range");
        blob.V = static_cast<int>(v);
    }
    for (const auto& [key, field] : textMembers(blob)) {
        if (auto st = readText(in, key, *field); !st)
            return core::Fail(st.error());
    }
    return blob;
}

}  // namespace shelvora::auth
