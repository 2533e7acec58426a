/*
 * Asks the API for upload policies, one entry point per kind of uploaded file. The three public
 * functions differ only in the route they pass to presignPolicy, which runs the GET and decodes
 * the body. They share one signature, so a caller can choose among them through a PresignMethod
 * pointer.
 */
#include "upload/presign.hpp"

#include <string>

#include "client/paths.hpp"

namespace shelvora::upload {

using Ctx = const core::Context&;

core::Result<Policy> presignPolicy(Ctx ctx, const BodyGetter& get, std::string_view path,
                                   std::string_view filename, std::string_view mimeType) {
    // Each query name maps to a list of values, hence the inner braces. An error from the getter
    // is passed on unchanged, while a bad body gets DecodePresign's own prefix.
    auto body =
        get(ctx, path,
            http::Query{{"filename", {std::string(filename)}}, {"type", {std::string(mimeType)}}});
    if (!body)
        return core::Fail(body.error());
    return DecodePresign(*body);
}

core::Result<Policy> PresignAsset(Ctx ctx, const BodyGetter& get, std::string_view filename,
                                  std::string_view mimeType) {
    return presignPolicy(ctx, get, client::paths::AssetPresign, filename, mimeType);
}

core::Result<Policy> PresignPublicationCover(Ctx ctx, const BodyGetter& get,
                                             std::string_view filename, std::string_view mimeType) {
    return presignPolicy(ctx, get, client::paths::PublicationCoverPresign, filename, mimeType);
}

core::Result<Policy> PresignUserAvatar(Ctx ctx, const BodyGetter& get, std::string_view filename,
                                       std::string_view mimeType) {
    return presignPolicy(ctx, get, client::paths::UserAvatarPresign, filename, mimeType);
}

}  // namespace shelvora::upload
