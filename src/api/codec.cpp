#include "api/codec.hpp"

#include <fmt/format.h>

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
    try {
        return nlohmann::json::parse(bytes);
    } catch (const nlohmann::json::exception& e) {
        return core::Fail(std::string(e.what()));
    }
}

}  // namespace shelvora::api
