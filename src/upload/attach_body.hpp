#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace shelvora::upload {

// A record's reference to an uploaded object, by its attachment id (the storage key without
// "cache/"): {id, storage "cache", metadata {size, filename, mime_type}}, members in this order.
nlohmann::ordered_json UploadReference(std::string_view id, std::uint64_t size,
                                       std::string_view filename, std::string_view mimeType);

// The POST /assets body that attaches an uploaded PDF to a publication.
std::string BuildAssetCreateBody(std::int64_t publicationID, std::string_view id,
                                 std::uint64_t size, std::string_view filename);

// The PATCH body that sets a publication's cover.
std::string BuildCoverAttachBody(std::string_view id, std::uint64_t size, std::string_view filename,
                                 std::string_view mimeType);

// Compact JSON of a write body; invalid UTF-8 in a text (a file name) becomes U+FFFD instead
// of failing.
std::string CompactBody(const nlohmann::ordered_json& body);

}  // namespace shelvora::upload
