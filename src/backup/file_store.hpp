#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/context.hpp"
#include "core/result.hpp"
#include "http/message.hpp"
#include "platform/digest.hpp"
#include "platform/file_system.hpp"

namespace shelvora::backup {

// One file obtained for a snapshot: what its manifest entry records, and whether it was
// copied from the previous snapshot instead of downloaded.
struct Transfer {
    std::string SHA256;
    std::int64_t Size = 0;
    std::string MD5;
    bool Reused = false;
    // Bytes that share the previous snapshot's storage through a file-system clone instead of
    // being written again (a reused file only).
    std::int64_t ClonedBytes = 0;
};

// Pauses between download attempts; returns the context's error when it ends first.
using WaitFunc = std::function<core::Status(const core::Context&, std::chrono::milliseconds)>;
core::Status realWait(const core::Context& ctx, std::chrono::milliseconds d);

// The URL without its query, the only form in which a download URL may appear in a message:
// a presigned query is a credential.
std::string redactQuery(std::string_view url);

// Folders the backup creates are owner-only, and so are its files.
inline constexpr unsigned kDirMode = 0700;
inline constexpr unsigned kFileMode = 0600;

// Downloads files from presigned URLs over a plain transport (no API credential, retry or
// diagnostic layer), following redirects to any host. Each download is streamed to a ".dl-"
// temporary beside its destination while SHA-256 and MD5 are computed, then renamed into
// place. Holds no mutable state; any number of threads may download through one store.
class FileStore {
  public:
    static constexpr std::chrono::minutes kRequestLimit{10};
    static constexpr int kAttempts = 3;
    static constexpr std::chrono::milliseconds kFirstPause{500};

    FileStore(std::shared_ptr<http::Transport> transport, platform::FileSystem& fs,
              WaitFunc wait = realWait)
        : transport_(std::move(transport)), fs_(&fs), wait_(std::move(wait)) {}

    // Up to three attempts, pausing 500 ms and then 1 s; only transport failures, 5xx answers
    // and failures while writing the body are tried again.
    core::Result<Transfer> Download(const core::Context& ctx, std::string_view url,
                                    const std::string& destination) const;

    struct attempt {
        core::Result<Transfer> outcome;
        bool retryable = false;
    };
    attempt tryDownload(const core::Context& ctx, std::string_view url,
                        const std::string& destination) const;

    platform::FileSystem& fileSystem() const { return *fs_; }

  private:
    std::shared_ptr<http::Transport> transport_;
    platform::FileSystem* fs_;
    WaitFunc wait_;
};

// Copies `source` to `destination` through a ".cp-" temporary, hashing it on the way, and
// publishes it only when its SHA-256 and size are the expected ones; otherwise
// "copy-forward verification failed for %s (have %s/%d, want %s/%d)". `md5` is carried into
// the result unchanged. Where the file system can clone (btrfs, XFS) the temporary is a clone
// of `source`, read back for the same check, so an unchanged file takes no new space; it is
// still a file of its own, and changing one snapshot never changes another.
core::Result<Transfer> CopyVerified(platform::FileSystem& fs, const std::string& source,
                                    const std::string& destination, std::string_view expectedSHA256,
                                    std::int64_t expectedSize, std::string_view md5);

// The digests of a file (those `with` asks for) and its size, read in chunks of the size a
// transfer uses.
core::Result<Transfer> HashFile(platform::FileSystem& fs, const std::string& path,
                                platform::Digests::With with);

// The lower-case hexadecimal MD5 of a file, read in chunks.
core::Result<std::string> FileMD5(platform::FileSystem& fs, const std::string& path);

// The manifest entry of bytes just written: SHA-256 and length, no MD5.
Transfer hashBytes(std::string_view bytes);

// The folder part of a path.
std::string parentDir(const std::string& path);

}  // namespace shelvora::backup
