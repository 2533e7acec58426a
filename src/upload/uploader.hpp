#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/context.hpp"
#include "core/result.hpp"
#include "http/message.hpp"
#include "upload/policy.hpp"

namespace shelvora::upload {

// Object storage refused an upload. Text: "s3 upload failed: status %d: %s".
struct UploadError {
    int StatusCode = 0;
    // The first 4,096 bytes of the storage's answer as a terminal may show them: control and
    // bidirectional characters removed, trimmed, cut to 200 characters (apierr::bodySnippet).
    std::string Body;

    std::string text() const;
};

// The file's bytes from the start, opened afresh for every call so a body can be replayed.
// Read errors are reported by the producer and fail the upload.
http::BodyFactory OpenFile(std::filesystem::path path);

// Posts files to object storage as multipart forms. The transport must be a plain one: no API
// credentials, retries, diagnostics or tracing, so nothing of the API reaches the storage.
class Uploader {
  public:
    explicit Uploader(http::Transport& transport) : transport_(&transport) {}

    // Streams `file` (exactly `size` bytes) as the form's last part, after every policy field,
    // with an exact Content-Length and constant memory. Failures to send read
    // "s3 upload request: <cause>"; a non-2xx answer is an UploadError.
    core::Status Upload(const core::Context& ctx, const Policy& policy,
                        const http::BodyFactory& file, std::uint64_t size,
                        std::string_view fileName) const;

  private:
    http::Transport* transport_;
};

// The attachment id for a storage key: the key without a leading "cache/".
std::string StripCachePrefix(std::string_view key);

}  // namespace shelvora::upload
