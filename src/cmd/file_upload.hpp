#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cli/command.hpp"
#include "client/client.hpp"
#include "cmd/factory.hpp"
#include "cmd/file_types.hpp"
#include "output/detail.hpp"
#include "upload/presign.hpp"

namespace shelvora::cmd {

// A local file checked for upload before any request is made.
struct uploadFile {
    std::string path;  // as given on the command line
    std::string name;  // the last path element; what the storage and the record call it
    std::string mimeType;
    std::uint64_t size = 0;
};

// The last element of a path.
std::string baseName(std::string_view path);

// The content type that `table` gives the name's extension (from its last ".", lower-cased).
std::optional<std::string> typeByExtension(const fileTypeTable& table, std::string_view name);

// A local file checked for upload: its type from `types` by extension, else the error
// `unsupported` makes of its name; a file that cannot be opened or sized fails with the error
// `unreadable` makes of the cause.
core::Result<uploadFile> checkUploadFile(
    const std::string& path, const fileTypeTable& types,
    const std::function<core::Error(const std::string& name)>& unsupported,
    const std::function<core::Error(const core::Error& cause)>& unreadable);

// An image to upload as a record's `noun` ("cover", "avatar"): the usage errors
// "unsupported <noun> type %q: want <wanted>" and "read <noun> file: <cause>".
core::Result<uploadFile> checkImageFile(const std::string& path, const fileTypeTable& types,
                                        std::string_view noun, std::string_view wanted);

// Where an uploaded file goes: its presign route, the body that attaches the object (given the
// attachment id), the API call that sends it, and the view of the record it returns.
struct uploadTarget {
    upload::PresignMethod presign = nullptr;
    std::function<std::string(std::string_view id, const uploadFile& file)> attachBody;
    std::function<core::Result<std::string>(const client::Client&, const core::Context&,
                                            std::string body)>
        attach;
    output::DetailProjection detail;
};

// {member: upload::UploadReference}: the PATCH body that sets a record's cover or avatar.
std::string attachmentBody(std::string_view member, std::string_view id, const uploadFile& file);

// Presigns the file, checks the policy's key, streams the file to object storage outside the
// API's transport chain (so no API credential reaches the storage), attaches the object by
// its key without the cache prefix and renders the record the API returns.
core::Status uploadAndAttach(cli::Command& cmd, const Factory& factory, const client::Client& api,
                             const uploadFile& file, const uploadTarget& target);

}  // namespace shelvora::cmd
