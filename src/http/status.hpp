#pragma once

#include <string>

namespace shelvora::http {

// The standard reason phrase of a status code ("Not Found"), or "" for an unknown code.
std::string StatusText(int status);

}  // namespace shelvora::http
