#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace shelvora::platform {

// A new file open for writing; closed (without error reporting) when destroyed unclosed.
class WritableFile {
  public:
    virtual ~WritableFile() = default;
    virtual const std::string& path() const = 0;
    virtual core::Status write(std::string_view data) = 0;
    virtual core::Status chmod(unsigned mode) = 0;
    virtual core::Status close() = 0;
};

// The file operations that program state goes through, so that tests can make any single
// step fail. Errors are OSErrors (platform/os_error.hpp).
class FileSystem {
  public:
    virtual ~FileSystem() = default;
    // The whole content; a missing file fails with an error for which IsNotExist holds.
    virtual core::Result<std::string> readFile(const std::string& path) = 0;
    // Creates `path` and missing parents with `mode`; an existing directory is fine.
    virtual core::Status makeDirs(const std::string& path, unsigned mode) = 0;
    // Creates a new owner-only file named <dir>/<prefix><random part><suffix>.
    virtual core::Result<std::unique_ptr<WritableFile>> createTemp(const std::string& dir,
                                                                   std::string_view prefix,
                                                                   std::string_view suffix) = 0;
    // Replaces `to` with `from` in one step.
    virtual core::Status rename(const std::string& from, const std::string& to) = 0;
    // Removes a file; a file that is not there is not an error.
    virtual core::Status remove(const std::string& path) = 0;
};

// The operating system's file system.
FileSystem& RealFileSystem();

// The size of a file about to be read: it is opened for reading and its size taken from the
// open descriptor, so a file that cannot be read fails here rather than halfway through a
// transfer. Errors read "open <path>: <reason>" or "stat <path>: <reason>"; a directory fails
// its open with "is a directory".
core::Result<std::uint64_t> ReadableFileSize(const std::string& path);

// Joins two path parts with exactly one slash between them.
std::string JoinPath(std::string_view dir, std::string_view name);

// Replaces the file at `dir`/`name` with `data` so that readers see either the old or the new
// content: a temporary <prefix>*<suffix> in the same folder is written, restricted to `mode`,
// closed and renamed into place. The temporary name is removed on every path; the first
// failing step's error is returned as it is.
core::Status WriteFileAtomic(FileSystem& fs, const std::string& dir, std::string_view name,
                             std::string_view data, std::string_view tempPrefix,
                             std::string_view tempSuffix, unsigned mode);

}  // namespace shelvora::platform
