#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/digest.hpp"
#include "platform/file_system.hpp"

namespace shelvora::backup {

// A file being written under a temporary name beginning with "." in its final folder (so a
// cover lookup never takes it for a cover), hashed as the bytes go by and published by one
// rename. Until then no partial file exists under the final name; one destroyed unpublished
// removes its temporary.
class pendingFile {
  public:
    // Creates the temporary (owner-only) as <dir>/<prefix><random>.
    static core::Result<pendingFile> create(platform::FileSystem& fs, const std::string& dir,
                                            std::string_view prefix,
                                            platform::Digests::With digests);
    pendingFile(pendingFile&&) noexcept = default;
    pendingFile& operator=(pendingFile&&) = delete;
    ~pendingFile();

    // Hashes `bytes` and writes them; small pieces are gathered so the disk sees large writes.
    core::Status write(std::string_view bytes);
    // Makes the still empty file a clone of `source` (see platform::WritableFile::cloneFrom);
    // false where the file system cannot clone. The digests see none of its bytes.
    core::Result<bool> cloneFrom(const std::string& source) { return file_->cloneFrom(source); }
    // Writes what is gathered and closes the file.
    core::Status close();
    // Renames the closed file to `destination`, replacing whatever is there.
    core::Status publish(const std::string& destination);

    const std::string& path() const { return tempPath_; }
    std::uint64_t size() const { return digests_.size(); }
    platform::Digests::Hex finishDigests() { return digests_.finish(); }

  private:
    pendingFile(platform::FileSystem& fs, std::unique_ptr<platform::WritableFile> file,
                platform::Digests::With digests);
    core::Status flush();

    platform::FileSystem* fs_;
    std::unique_ptr<platform::WritableFile> file_;
    std::string tempPath_;
    std::string gathered_;
    platform::Digests digests_;
    bool published_ = false;
};

// How much a transfer reads or gathers at once.
inline constexpr std::size_t kStreamChunk = 1 << 20;

}  // namespace shelvora::backup
