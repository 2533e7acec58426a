#pragma once

#include <functional>
#include <string_view>

#include "core/context.hpp"
#include "core/result.hpp"
#include "http/url.hpp"
#include "upload/policy.hpp"

namespace shelvora::upload {

// A GET below the API base through the API client: the body of a 2xx answer, or the error
// that stands for the answer.
using BodyGetter = std::function<core::Result<std::string>(
    const core::Context& ctx, std::string_view path, const http::Query& query)>;

// Asks the API at `path` for a policy to upload one file of `mimeType` called `filename`.
core::Result<Policy> presignPolicy(const core::Context& ctx, const BodyGetter& get,
                                   std::string_view path, std::string_view filename,
                                   std::string_view mimeType);

// The presign routes of the three kinds of uploaded file.
using PresignMethod = core::Result<Policy> (*)(const core::Context& ctx, const BodyGetter& get,
                                               std::string_view filename,
                                               std::string_view mimeType);
core::Result<Policy> PresignAsset(const core::Context& ctx, const BodyGetter& get,
                                  std::string_view filename, std::string_view mimeType);
core::Result<Policy> PresignPublicationCover(const core::Context& ctx, const BodyGetter& get,
                                             std::string_view filename, std::string_view mimeType);
core::Result<Policy> PresignUserAvatar(const core::Context& ctx, const BodyGetter& get,
                                       std::string_view filename, std::string_view mimeType);

}  // namespace shelvora::upload
