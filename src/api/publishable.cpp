/*
 * Holds JSON text without parsing it, so even an empty input counts as held and comes back empty
 * rather than as "null".
 */
#include "api/publishable.hpp"

namespace shelvora::api {

std::string V3PublicationResponse_Publishable::MarshalJSON() const {
    return raw_.value_or("null");
}

void V3PublicationResponse_Publishable::UnmarshalJSON(std::string_view bytes) {
    raw_ = std::string(bytes);
}

}  // namespace shelvora::api
