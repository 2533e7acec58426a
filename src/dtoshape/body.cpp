#include "dtoshape/body.hpp"

#include <string>

#include "api/codec.hpp"

namespace shelvora::dtoshape {

namespace {

void numbersToDoubles(nlohmann::json& value) {
    if (value.is_number_integer()) {
        value = value.get<double>();
    } else if (value.is_structured()) {
        for (auto& element : value)
            numbersToDoubles(element);
    }
}

}  // namespace

core::Result<nlohmann::json> DecodeObject(std::string_view bytes) {
    auto value = api::ParseJSON(bytes);
    if (!value)
        return core::Fail(value.error());
    if (!value->is_object() && !value->is_null())
        return core::Fail(std::string("want a JSON object, got ") + value->type_name());
    numbersToDoubles(*value);
    return value;
}

}  // namespace shelvora::dtoshape
