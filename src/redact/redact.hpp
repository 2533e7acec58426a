#pragma once

#include <span>
#include <string>
#include <string_view>

namespace shelvora::redact {

// The body with the values of well-known secret members at the top level of a JSON object
// (tokens, codes, passwords, client secrets) replaced by "REDACTED", re-encoded compactly with
// sorted members. An upload policy (an object with a "fields" object) also loses its policy,
// signature and credential fields and headers, and its URL's query; signed URLs anywhere in
// the body (a query parameter naming a signature, credential or token) lose their query. An
// array only loses signed URL queries; anything else that is not a JSON object comes back
// unchanged.
std::string RedactJSONSecrets(std::string_view body);
// The same with `extraMembers` redacted as well, for answers of services that name secrets of
// their own.
std::string RedactJSONSecrets(std::string_view body,
                              std::span<const std::string_view> extraMembers);

}  // namespace shelvora::redact
