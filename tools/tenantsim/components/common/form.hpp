#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace shelvora::tenantsim {

// application/x-www-form-urlencoded fields in arrival order; a name may repeat.
using FormFields = std::multimap<std::string, std::string>;

FormFields ParseForm(std::string_view body);

// Percent-encoding for a query component ('+' never stands for a space on output).
std::string UrlEncode(std::string_view text);

// `base` with the fields appended to its query, keeping a query it already has.
std::string AppendQuery(std::string base,
                        const std::vector<std::pair<std::string, std::string>>& fields);

// Whether the Content-Type header names `mediaType` (parameters such as charset ignored).
bool HasMediaType(std::string_view contentType, std::string_view mediaType);

}  // namespace shelvora::tenantsim
