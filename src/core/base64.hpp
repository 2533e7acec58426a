#pragma once

#include <string>
#include <string_view>

namespace shelvora::core {

// The standard Base64 alphabet with "=" padding (HTTP Basic credentials).
std::string Base64Encode(std::string_view data);
// The URL- and file-name-safe alphabet ("-" and "_") without padding: PKCE values, OAuth state
// and anything else that travels unescaped in a URL.
std::string Base64URLEncodeNoPad(std::string_view data);

}  // namespace shelvora::core
