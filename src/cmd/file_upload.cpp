/*
 * Checks a local file and carries it through an upload in three steps: presign, send to storage,
 * attach to a record. The checks yield an uploadFile whose name, type and size the later steps
 * reuse. Callers supply the parts that vary, as error makers for the checks and as an uploadTarget
 * for the upload.
 */
#include "cmd/file_upload.hpp"

#include <algorithm>
#include <cctype>
#include <memory>

#include <fmt/format.h>

#include "cmd/api_client.hpp"
#include "cmd/results.hpp"
#include "cmd/usage.hpp"
#include "core/text.hpp"
#include "platform/file_system.hpp"
#include "upload/attach_body.hpp"
#include "upload/uploader.hpp"

namespace shelvora::cmd {

// Trailing slashes are dropped first, so "covers/front.png/" gives "front.png". The size test
// keeps a lone "/" from being stripped, and that path yields an empty name.
std::string baseName(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Only the last dot counts: "scan.v2.JPG" looks up ".jpg". A name without a dot looks up an empty
// extension, which the image tables do not hold.
std::optional<std::string> typeByExtension(const fileTypeTable& table, std::string_view name) {
    auto dot = name.rfind('.');
    std::string ext(dot == std::string_view::npos ? "" : name.substr(dot));
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char can hold.
    std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return std::tolower(c); });
    auto found = table.find(ext);
    if (found == table.end())
        return std::nullopt;
    return found->second;
}

core::Result<uploadFile> checkUploadFile(
    const std::string& path, const fileTypeTable& types,
    const std::function<core::Error(const std::string& name)>& unsupported,
    const std::function<core::Error(const core::Error& cause)>& unreadable) {
    std::string name = baseName(path);
    // The type is checked before the disk is touched, so a wrong extension is reported even when
    // the file does not exist.
    auto mimeType = typeByExtension(types, name);
    if (!mimeType)
        return core::Fail(unsupported(name));
    auto size = platform::ReadableFileSize(path);
    if (!size)
        return core::Fail(unreadable(size.error()));
    return uploadFile{
        .path = path, .name = std::move(name), .mimeType = std::move(*mimeType), .size = *size};
}

core::Result<uploadFile> checkImageFile(const std::string& path, const fileTypeTable& types,
                                        std::string_view noun, std::string_view wanted) {
    return checkUploadFile(
        path, types,
        [&](const std::string& name) {
            return usageErrf("unsupported {} type {}: want {}", noun, core::Quote(name), wanted);
        },
        [&](const core::Error& cause) {
            return usageErrWrapping(fmt::format("read {} file: {}", noun, cause.text()), cause);
        });
}

std::string attachmentBody(std::string_view member, std::string_view id, const uploadFile& file) {
    return upload::CompactBody(nlohmann::ordered_json{
        {std::string(member), upload::UploadReference(id, file.size, file.name, file.mimeType)}});
}

core::Status uploadAndAttach(cli::Command& cmd, const Factory& factory, const client::Client& api,
                             const uploadFile& file, const uploadTarget& target) {
    upload::BodyGetter get = [&api](const core::Context& ctx, std::string_view path,
                                    const http::Query& query) {
        return client::ReadSuccessBody(api.Get(ctx, path, query));
    };
    auto policy = target.presign(cmd.context(), get, file.name, file.mimeType);
    if (!policy)
        return core::Fail(policy.error());
    // Checked before sending, so a policy without a key fails before the file is uploaded.
    auto key = upload::RequiredKey(*policy);
    if (!key)
        return core::Fail(key.error());
    // The uploader is given a reference to the transport, so the transport is declared first and
    // destroyed last.
    auto transport = plainTransport(factory);
    upload::Uploader uploader(*transport);
    if (auto sent = uploader.Upload(cmd.context(), *policy, upload::OpenFile(file.path), file.size,
                                    file.name);
        !sent)
        return sent;
    // The record changes only after the upload has succeeded, so a failed upload never leaves it
    // pointing at an object that was not stored.
    auto record =
        target.attach(api, cmd.context(), target.attachBody(upload::StripCachePrefix(*key), file));
    if (!record)
        return core::Fail(record.error());
    return render(cmd, factory, *record, target.detail);
}

}  // namespace shelvora::cmd
