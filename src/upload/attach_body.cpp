/*
 * Builds the JSON bodies that tie an already uploaded object to a record. Both body builders wrap
 * the same reference object and pass the tree to CompactBody, which turns it into text. The trees
 * are ordered_json, so members come out in the order written here instead of sorted by name.
 */
#include "upload/attach_body.hpp"

namespace shelvora::upload {

nlohmann::ordered_json UploadReference(std::string_view id, std::uint64_t size,
                                       std::string_view filename, std::string_view mimeType) {
    return nlohmann::ordered_json{{"id", std::string(id)},
                                  {"storage", "cache"},
                                  {"metadata",
                                   {{"size", size},
                                    {"filename", std::string(filename)},
                                    {"mime_type", std::string(mimeType)}}}};
}

std::string BuildAssetCreateBody(std::int64_t publicationID, std::string_view id,
                                 std::uint64_t size, std::string_view filename) {
    return CompactBody(
        nlohmann::ordered_json{{"publication_id", publicationID},
                               {"file", UploadReference(id, size, filename, "application/pdf")}});
}

std::string BuildCoverAttachBody(std::string_view id, std::uint64_t size, std::string_view filename,
                                 std::string_view mimeType) {
    return CompactBody(
        nlohmann::ordered_json{{"cover", UploadReference(id, size, filename, mimeType)}});
}

std::string CompactBody(const nlohmann::ordered_json& body) {
    return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace shelvora::upload
