#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "upload/policy.hpp"

namespace shelvora::upload {

// The multipart/form-data framing of one upload, split around the file's bytes so the file
// itself can stream from disk: `head` holds every policy field and the file part's header,
// `tail` the closing boundary. Both sizes are known before anything is sent.
struct FormFraming {
    std::string head;
    std::string tail;
};

// A fresh random boundary (60 hex digits).
std::string RandomBoundary();

// The framing for `policy`'s fields (in name order) and a file part named "file" carrying
// `fileName`, content type application/octet-stream. Fails for an invalid boundary.
core::Result<FormFraming> BuildFraming(const Policy& policy, std::string_view fileName,
                                       std::string_view boundary);

// The size of the multipart body without the file's bytes.
core::Result<std::uint64_t> multipartOverhead(const Policy& policy, std::string_view fileName,
                                              std::string_view boundary);

// A form-data parameter value as written between double quotes: backslash and double quote
// escaped with a backslash; CR and LF percent-encoded so a name can never end the part header.
std::string EscapeQuoted(std::string_view s);

}  // namespace shelvora::upload
