#pragma once

#include <map>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace shelvora::upload {

// A presigned upload policy: where and how to post one file to object storage.
struct Policy {
    std::string URL;
    std::string Method;  // empty means POST
    // Form fields sent before the file; the storage key is among them as "key".
    std::map<std::string, std::string> Fields;
    std::map<std::string, std::string> Headers;
};

// Decodes the API's presign answer: members url, method, fields and headers (names matched
// case-insensitively, others ignored, missing ones left empty). Failures read
// "decode presign response: <cause>".
core::Result<Policy> DecodePresign(std::string_view body);

// The storage key the upload will be attached by; every flow checks it before uploading.
// Fails with "presign response missing required 'key' field" when it is absent or empty.
core::Result<std::string> RequiredKey(const Policy& policy);

}  // namespace shelvora::upload
