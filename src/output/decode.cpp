#include "output/decode.hpp"

#include "core/json_raw.hpp"
#include "core/text.hpp"

namespace shelvora::output {
namespace {

std::string replaceInvalidUtf8(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t pos = 0; pos < raw.size();)
        core::AppendUtf8(out, core::DecodeUtf8(raw, pos));
    return out;
}

core::Result<nlohmann::json> parse(std::string_view raw) {
    try {
        return nlohmann::json::parse(raw);
    } catch (const nlohmann::json::exception& e) {
        return core::Fail(std::string("invalid JSON: ") + e.what());
    }
}

}  // namespace

core::Result<nlohmann::json> decodeObject(std::string_view raw) {
    if (auto st = core::json::Validate(raw); !st)
        return std::unexpected(st.error());
    // Validation leaves only bytes inside texts that can be invalid UTF-8, which the DOM
    // refuses; read them as replacement characters instead.
    std::string repaired;
    std::size_t length = 0;
    for (std::size_t pos = 0; pos < raw.size(); pos += length) {
        if (!core::ValidUtf8At(raw, pos, length)) {
            repaired = replaceInvalidUtf8(raw);
            raw = repaired;
            break;
        }
    }
    auto value = parse(raw);
    if (!value)
        return value;
    if (!value->is_object())
        return core::Fail(std::string("cannot decode ") + value->type_name() + " as an object");
    return value;
}

}  // namespace shelvora::output
