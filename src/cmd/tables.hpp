#pragma once

#include <map>
#include <string>
#include <string_view>

namespace shelvora::cmd {

// Example tenant hosts for help texts and hints, one from each tenant domain.
inline constexpr const char* kExampleHost = "acme.shelvora.app";
inline constexpr const char* kExampleHostEU = "acme.shelvora.eu";

// Keeps every http(s) URL's scheme and host, drops user information, and replaces the path,
// query and fragment with "/[redacted]", so texts sent elsewhere carry no credentials or ids.
std::string redactURLCredentials(std::string_view text);

// File extension (lower case, with the dot) -> content type.
const std::map<std::string, std::string, std::less<>>& coverImageTypes();
const std::map<std::string, std::string, std::less<>>& avatarImageTypes();

}  // namespace shelvora::cmd
