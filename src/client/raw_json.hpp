#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace shelvora::client {

// The elements of a JSON array, each exactly as its bytes appear in the body. A JSON null
// gives no elements; anything else that is not an array is an error.
core::Result<std::vector<std::string>> decodeRawArray(std::string_view body);

// The elements of the array under the member "records" (name matched regardless of case) of
// a JSON object; a missing or null member gives no elements.
core::Result<std::vector<std::string>> decodeRecordsEnvelope(std::string_view body);

}  // namespace shelvora::client
