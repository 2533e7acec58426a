#include "dtoshape/body.hpp"

#include <string>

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

// The library prefixes its messages with an internal tag ("[json.exception.parse_error.101] ")
// that means nothing to a user.
std::string withoutTag(std::string text) {
    if (text.starts_with("[json.exception.")) {
        if (auto end = text.find("] "); end != std::string::npos)
            text.erase(0, end + 2);
    }
    return text;
}

}  // namespace

core::Result<nlohmann::json> DecodeObject(std::string_view bytes) {
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(bytes);
    } catch (const nlohmann::json::exception& e) {
        return core::Fail(withoutTag(e.what()));
    }
    if (!value.is_object() && !value.is_null())
        return core::Fail(std::string("want a JSON object, got ") + value.type_name());
    numbersToDoubles(value);
    return value;
}

}  // namespace shelvora::dtoshape
