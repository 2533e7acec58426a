#include "dtoshape/body.hpp"

#include <string>

#include "api/codec.hpp"
#include "core/json_encode.hpp"

namespace shelvora::dtoshape {

core::Result<nlohmann::json> DecodeObject(std::string_view bytes) {
    auto value = api::ParseJSON(bytes);
    if (!value)
        return core::Fail(value.error());
    if (!value->is_object() && !value->is_null())
        return core::Fail(std::string("want a JSON object, got ") + value->type_name());
    core::json::NumbersToDoubles(*value);
    return value;
}

}  // namespace shelvora::dtoshape
