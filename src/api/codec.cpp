#include "api/codec.hpp"

#include <fmt/format.h>

#include "core/json_raw.hpp"

namespace shelvora::api {

namespace codec {

core::Status encodeRaw(const V3PublicationResponse_Publishable& value, OrderedJSON& out) {
    try {
        out = OrderedJSON::parse(value.MarshalJSON());
    } catch (const nlohmann::json::exception& e) {
        return core::Fail(fmt::format("encode publishable: {}", e.what()));
    }
    return {};
}

core::Error mismatch(const std::string& path, std::string_view want, const nlohmann::json& got) {
    return core::Error(fmt::format("decode {}: want {}, got {}", path, want, got.type_name()));
}

}  // namespace codec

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
