#pragma once

#include <cstdint>
#include <memory>

#include "core/context.hpp"
#include "http/message.hpp"
#include "upload/multipart.hpp"

namespace shelvora::upload {

// A body factory that writes the framing's head, then exactly `fileSize` bytes of `file`,
// then the tail, without buffering: every call fills only the transport's own buffer. A file
// that turns out shorter or longer than `fileSize` fails the body instead of sending a length
// that lies. Each call of the factory reopens the file, so the body can be sent again.
http::BodyFactory MultipartBody(std::shared_ptr<const FormFraming> framing, http::BodyFactory file,
                                std::uint64_t fileSize, core::Context ctx);

}  // namespace shelvora::upload
