#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace shelvora::platform {

// A new file open for writing; closed (without error reporting) when destroyed unclosed.
class WritableFile {
  public:
    virtual ~WritableFile() = default;
    virtual const std::string& path() const = 0;
    virtual core::Status write(std::string_view data) = 0;
    // Makes this (still empty) file share the data of `source` through the file system's
    // copy-on-write clone, so nothing is written and no space is taken until one of them
    // changes. False, with the file untouched, where the file system cannot clone; an error
    // only when `source` cannot be opened or the clone itself fails.
    virtual core::Result<bool> cloneFrom(const std::string& source) = 0;
    virtual core::Status chmod(unsigned mode) = 0;
    // Waits until what was written is on the storage device.
    virtual core::Status sync() = 0;
    virtual core::Status close() = 0;
};

// A file open for reading from its start; closed when destroyed.
class ReadableFile {
  public:
    virtual ~ReadableFile() = default;
    virtual const std::string& path() const = 0;
    // Up to `capacity` bytes into `buffer`; 0 at the end of the file.
    virtual core::Result<std::size_t> read(char* buffer, std::size_t capacity) = 0;
    // The size of the open file.
    virtual core::Result<std::uint64_t> size() = 0;
    // Back to the first byte.
    virtual core::Status rewind() = 0;
};

// One entry of a directory listing.
struct DirEntry {
    std::string name;
    // A symbolic link counts as what it is, not as what it points to, so a walk never leaves
    // the tree it was asked to walk.
    bool isDir = false;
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
    // Removes an empty directory; one that is not there is not an error.
    virtual core::Status removeDir(const std::string& path) = 0;
    // Opens a file for reading; a directory fails with "is a directory".
    virtual core::Result<std::unique_ptr<ReadableFile>> openRead(const std::string& path) = 0;
    // The entries of a directory without "." and "..", sorted by name in byte order. A missing
    // directory fails with an error for which IsNotExist holds.
    virtual core::Result<std::vector<DirEntry>> listDir(const std::string& path) = 0;
    // Makes the directory's entries (files created, renamed or removed in it) durable.
    virtual core::Status syncDir(const std::string& path) = 0;
    // Makes everything written to the file system that holds `path` durable, in one call
    // rather than one per file.
    virtual core::Status syncFileSystem(const std::string& path) = 0;
};

// The operating system's file system.
FileSystem& RealFileSystem();

// The size of a file about to be read: it is opened for reading and its size taken from the
// open descriptor, so a file that cannot be read fails here rather than halfway through a
// transfer. Errors read "open <path>: <reason>" or "stat <path>: <reason>"; a directory fails
// its open with "is a directory".
core::Result<std::uint64_t> ReadableFileSize(const std::string& path);

// Calls `visit` with the path of every entry below `root` that is not a directory, walking
// sub-directories in name order (symbolic links are not followed). A directory that vanished
// or never existed, `root` included, is skipped; any other listing error ends the walk with
// that error, as does an error returned by `visit`.
core::Status WalkFiles(FileSystem& fs, const std::string& root,
                       const std::function<core::Status(const std::string& path)>& visit);

// Removes `root` and everything below it, files first, then each folder once it is empty
// (symbolic links are removed, never followed). A root that is not there is not an error.
core::Status RemoveTree(FileSystem& fs, const std::string& root);

// Joins two path parts with exactly one slash between them.
std::string JoinPath(std::string_view dir, std::string_view name);

// Whether an atomic write also waits for the storage device: Synced flushes the file before
// it is renamed and the folder after, so the new content survives a power cut once the call
// returns.
enum class Durability { Cached, Synced };

// Replaces the file at `dir`/`name` with `data` so that readers see either the old or the new
// content: a temporary <prefix>*<suffix> in the same folder is written, restricted to `mode`,
// closed and renamed into place. The temporary name is removed on every path; the first
// failing step's error is returned as it is.
core::Status WriteFileAtomic(FileSystem& fs, const std::string& dir, std::string_view name,
                             std::string_view data, std::string_view tempPrefix,
                             std::string_view tempSuffix, unsigned mode,
                             Durability durability = Durability::Cached);

}  // namespace shelvora::platform
