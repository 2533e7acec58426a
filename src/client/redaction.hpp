#pragma once

#include <string>
#include <string_view>

namespace shelvora::client {

// The URL path with every segment that is not a fixed route word replaced by "{id}", so that
// no identifier leaves the process in a span name.
std::string redactPath(std::string_view path);

// A server's request id reduced to ASCII letters, digits, "_", "-", "@" and ".", at most 64
// characters.
std::string sanitizeRequestID(std::string_view id);

// The text with every http(s) URL reduced to its scheme and host plus "/[redacted]" (user
// information, path, query and fragment removed).
std::string redactErrorMessage(std::string_view text);

}  // namespace shelvora::client
