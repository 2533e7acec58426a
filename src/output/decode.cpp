#include "output/decode.hpp"

#include "core/json_lenient.hpp"
#include "core/json_raw.hpp"

namespace shelvora::output {
namespace {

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
    // Syntax is sound now, but texts may still hold what the DOM refuses: bytes that are not
    // UTF-8 and halves of surrogate pairs. They are read as replacement characters instead.
    std::string repaired;
    if (auto lenient = core::json::WithReplacementCharacters(raw)) {
        repaired = std::move(*lenient);
        raw = repaired;
    }
    auto value = parse(raw);
    if (!value)
        return value;
    if (!value->is_object())
        return core::Fail(std::string("cannot decode ") + value->type_name() + " as an object");
    return value;
}

}  // namespace shelvora::output
