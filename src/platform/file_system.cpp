/*
 * Implements the file system interface with POSIX calls and builds whole-tree and atomic-write
 * helpers on top of it. RealFileSystem hands out the one shared instance; WalkFiles, RemoveTree
 * and WriteFileAtomic take any FileSystem and reach the disk through it alone. Open files are
 * objects that own their descriptor and remember their path for error messages. System call
 * failures become errors naming the operation and the path, with errno saved before any clean-up
 * call can change it. Removing something that is already missing counts as success, which the
 * clean-up steps rely on.
 */
#include "platform/file_system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/os_error.hpp"

namespace shelvora::platform {

namespace {

// Owns the descriptor until close(). The destructor closes it if that never happened, but cannot
// report an error, so a writer that cares about its data calls close() itself.
class PosixWritableFile final : public WritableFile {
  public:
    PosixWritableFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~PosixWritableFile() override {
        if (fd_ >= 0)
            ::close(fd_);
    }
    PosixWritableFile(const PosixWritableFile&) = delete;
    PosixWritableFile& operator=(const PosixWritableFile&) = delete;

    const std::string& path() const override { return path_; }

    core::Status write(std::string_view data) override {
        // A write may take just part of the data: if 4096 of 10000 bytes are accepted, the next
        // round offers the remaining 5904. Empty data makes no system call.
        while (!data.empty()) {
            ssize_t n = ::write(fd_, data.data(), data.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return core::Fail(MakeOSError("write", path_, errno));
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return {};
    }

    core::Result<bool> cloneFrom(const std::string& source) override {
        int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0)
            return core::Fail(MakeOSError("open", source, errno));
        // FICLONE makes this file share the source's blocks instead of copying them. True means
        // the content is in place; false means nothing was cloned and the caller still has to
        // write it.
        int err = ::ioctl(fd_, FICLONE, in) == 0 ? 0 : errno;
        ::close(in);
        if (err == 0)
            return true;
        // No clone support here (ext4, tmpfs), or the two files on different file systems:
        // the caller copies the bytes instead.
        if (err == EOPNOTSUPP || err == ENOTTY || err == EXDEV || err == EINVAL || err == ENOSYS)
            return false;
        return core::Fail(MakeOSError("clone", source + " " + path_, err));
    }

    core::Status chmod(unsigned mode) override {
        // Unlike the mode given at creation, fchmod is not reduced by the umask, so 0644 becomes
        // exactly 0644.
        if (::fchmod(fd_, static_cast<mode_t>(mode)) != 0)
            return core::Fail(MakeOSError("chmod", path_, errno));
        return {};
    }

    core::Status sync() override {
        if (::fsync(fd_) != 0)
            return core::Fail(MakeOSError("sync", path_, errno));
        return {};
    }

    core::Status close() override {
        int fd = fd_;
        // Cleared first so the destructor does not close the same number again, which by then may
        // belong to a file opened by another thread.
        fd_ = -1;
        // The descriptor is gone even when close reports an error, so it is never retried.
        if (::close(fd) != 0)
            return core::Fail(MakeOSError("close", path_, errno));
        return {};
    }

  private:
    int fd_;
    std::string path_;
};

// Holds an open descriptor for its whole life, so the destructor closes it without a test.
class PosixReadableFile final : public ReadableFile {
  public:
    PosixReadableFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~PosixReadableFile() override { ::close(fd_); }
    PosixReadableFile(const PosixReadableFile&) = delete;
    PosixReadableFile& operator=(const PosixReadableFile&) = delete;

    const std::string& path() const override { return path_; }

    // May deliver fewer bytes than `capacity`; 0 means the end of the file when `capacity` is not
    // 0.
    core::Result<std::size_t> read(char* buffer, std::size_t capacity) override {
        while (true) {
            ssize_t n = ::read(fd_, buffer, capacity);
            if (n >= 0)
                return static_cast<std::size_t>(n);
            if (errno != EINTR)
                return core::Fail(MakeOSError("read", path_, errno));
        }
    }

    // Asks the descriptor rather than the path, so it describes the opened file even after a
    // rename, and it leaves the read position alone.
    core::Result<std::uint64_t> size() override {
        struct stat st {};
        if (::fstat(fd_, &st) != 0)
            return core::Fail(MakeOSError("stat", path_, errno));
        return static_cast<std::uint64_t>(st.st_size);
    }

    core::Status rewind() override {
        if (::lseek(fd_, 0, SEEK_SET) != 0)
            return core::Fail(MakeOSError("seek", path_, errno));
        return {};
    }

  private:
    int fd_;
    std::string path_;
};

// Runs `op` on a descriptor of the directory itself.
core::Status onDirectory(const std::string& path, const char* opName, int (*op)(int)) {
    // Read access is enough here: syncing needs a descriptor, not write permission on it.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return core::Fail(MakeOSError("open", path, errno));
    int err = op(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (err != 0)
        return core::Fail(MakeOSError(opName, path, err));
    return {};
}

class PosixFileSystem final : public FileSystem {
  public:
    core::Result<std::string> readFile(const std::string& path) override {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return core::Fail(MakeOSError("open", path, errno));
        std::string content;
        char buffer[16384];
        // Reads until 0 bytes come back instead of trusting a size taken beforehand, so a file
        // that grows, or one that reports size 0 as those in /proc do, is still read to its end.
        while (true) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                int err = errno;
                ::close(fd);
                return core::Fail(MakeOSError("read", path, err));
            }
            if (n == 0)
                break;
            content.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
        return content;
    }

    // Works from the deepest folder upwards. For /a/b/c with just /a present, it recurses to /a/b
    // and then /a, finds that one, and creates /a/b and /a/b/c on the way back. Each folder it
    // creates gets `mode`, reduced by the umask.
    core::Status makeDirs(const std::string& path, unsigned mode) override {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                return {};
            return core::Fail(MakeOSError("mkdir", path, ENOTDIR));
        }
        std::size_t slash = path.find_last_of('/');
        // Stops the recursion at the root and at a relative name without a slash.
        if (slash != std::string::npos && slash > 0) {
            if (auto parent = makeDirs(path.substr(0, slash), mode); !parent)
                return parent;
        }
        // EEXIST is accepted because another process may create the folder between the stat above
        // and this call.
        if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
            return core::Fail(MakeOSError("mkdir", path, errno));
        return {};
    }

    core::Result<std::unique_ptr<WritableFile>> createTemp(const std::string& dir,
                                                           std::string_view prefix,
                                                           std::string_view suffix) override {
        std::string pattern = JoinPath(dir, std::string(prefix) + "XXXXXX" + std::string(suffix));
        // mkstemps creates the file 0600 and opens it exclusively.
        int fd = ::mkostemps(pattern.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
        if (fd < 0) {
            int err = errno;
            // The message shows "*" for the random part, since no file with a definite name
            // exists.
            std::string shown = JoinPath(dir, std::string(prefix) + "*" + std::string(suffix));
            return core::Fail(MakeOSError("open", shown, err));
        }
        // mkostemps has filled in the random characters, so `pattern` is now the real path.
        return std::make_unique<PosixWritableFile>(fd, std::move(pattern));
    }

    // Replaces an existing target in one step, so other processes see either the old file or the
    // new one. Both paths must be on the same file system.
    core::Status rename(const std::string& from, const std::string& to) override {
        if (::rename(from.c_str(), to.c_str()) != 0)
            return core::Fail(MakeOSError("rename", from + " " + to, errno));
        return {};
    }

    // WriteFileAtomic depends on a missing file being no error: after its rename the temporary
    // name is gone.
    core::Status remove(const std::string& path) override {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return core::Fail(MakeOSError("remove", path, errno));
        return {};
    }

    core::Status removeDir(const std::string& path) override {
        if (::rmdir(path.c_str()) != 0 && errno != ENOENT)
            return core::Fail(MakeOSError("remove", path, errno));
        return {};
    }

    core::Result<std::unique_ptr<ReadableFile>> openRead(const std::string& path) override {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return core::Fail(MakeOSError("open", path, errno));
        // Opening a directory read-only succeeds and would fail only at the first read, so it is
        // turned down here with EISDIR.
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd);
            return core::Fail(MakeOSError("open", path, EISDIR));
        }
        return std::make_unique<PosixReadableFile>(fd, path);
    }

    core::Result<std::vector<DirEntry>> listDir(const std::string& path) override {
        DIR* dir = ::opendir(path.c_str());
        if (dir == nullptr)
            return core::Fail(MakeOSError("open", path, errno));
        std::vector<DirEntry> entries;
        int err = 0;
        while (true) {
            // readdir returns null both at the end and on failure; only errno tells them apart, so
            // it has to be zero before each call.
            errno = 0;
            const dirent* entry = ::readdir(dir);
            if (entry == nullptr) {
                err = errno;
                break;
            }
            std::string_view name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            // A symbolic link is never a directory here, not even one that points to a directory,
            // which keeps the recursive helpers below from following links out of the tree.
            bool isDir = entry->d_type == DT_DIR;
            // Some file systems do not fill in the type, so it is looked up, again without
            // following a link. If that lookup fails, the entry counts as a file.
            if (entry->d_type == DT_UNKNOWN) {
                struct stat st {};
                isDir = ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                        S_ISDIR(st.st_mode);
            }
            entries.push_back({std::string(name), isDir});
        }
        ::closedir(dir);
        // A listing that broke off midway is dropped rather than returned as if complete.
        if (err != 0)
            return core::Fail(MakeOSError("readdirent", path, err));
        // Directory order is arbitrary; sorting by name makes walks repeatable.
        std::ranges::sort(entries, {}, &DirEntry::name);
        return entries;
    }

    // Makes changes to the folder's entries durable, such as a rename, which syncing the file
    // itself does not promise.
    core::Status syncDir(const std::string& path) override {
        return onDirectory(path, "sync", ::fsync);
    }

    // Flushes the whole file system that holds `path`, so one call can stand in for many single
    // syncs.
    core::Status syncFileSystem(const std::string& path) override {
        return onDirectory(path, "syncfs", ::syncfs);
    }
};

}  // namespace

FileSystem& RealFileSystem() {
    static PosixFileSystem fs;
    return fs;
}

core::Result<std::uint64_t> ReadableFileSize(const std::string& path) {
    // Opening, rather than a plain stat, also proves that the file can be read: stat succeeds on a
    // file without read permission.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return core::Fail(MakeOSError("open", path, errno));
    struct stat st {};
    int statErr = ::fstat(fd, &st) == 0 ? 0 : errno;
    ::close(fd);
    if (statErr != 0)
        return core::Fail(MakeOSError("stat", path, statErr));
    if (S_ISDIR(st.st_mode))
        return core::Fail(MakeOSError("open", path, EISDIR));
    return static_cast<std::uint64_t>(st.st_size);
}

// Visits files depth first in the order listDir gives, and stops at the first error from `visit`
// or a listing. A missing folder counts as empty, whether it is the root or one that vanished
// during the walk.
core::Status WalkFiles(FileSystem& fs, const std::string& root,
                       const std::function<core::Status(const std::string& path)>& visit) {
    auto entries = fs.listDir(root);
    if (!entries)
        return IsNotExist(entries.error()) ? core::Status{}
                                           : core::Status(core::Fail(entries.error()));
    for (const DirEntry& entry : *entries) {
        std::string path = JoinPath(root, entry.name);
        auto visited = entry.isDir ? WalkFiles(fs, path, visit) : visit(path);
        if (!visited)
            return visited;
    }
    return {};
}

// Empties each folder before removing it, because removeDir accepts only empty ones. A symbolic
// link is unlinked and its target stays. The first failure ends the work, leaving whatever was not
// yet removed.
core::Status RemoveTree(FileSystem& fs, const std::string& root) {
    auto entries = fs.listDir(root);
    if (!entries)
        return IsNotExist(entries.error()) ? core::Status{}
                                           : core::Status(core::Fail(entries.error()));
    for (const DirEntry& entry : *entries) {
        std::string path = JoinPath(root, entry.name);
        if (auto removed = entry.isDir ? RemoveTree(fs, path) : fs.remove(path); !removed)
            return removed;
    }
    return fs.removeDir(root);
}

// Puts exactly one slash at the joint: "x//" and "/y" give "x/y", while "/" and "a" give "/a". An
// empty `dir` gives "/a" as well, not a relative path.
std::string JoinPath(std::string_view dir, std::string_view name) {
    while (dir.size() > 1 && dir.back() == '/')
        dir.remove_suffix(1);
    while (!name.empty() && name.front() == '/')
        name.remove_prefix(1);
    std::string out(dir);
    if (out.empty() || out.back() != '/')
        out.push_back('/');
    out.append(name);
    return out;
}

core::Status WriteFileAtomic(FileSystem& fs, const std::string& dir, std::string_view name,
                             std::string_view data, std::string_view tempPrefix,
                             std::string_view tempSuffix, unsigned mode, Durability durability) {
    // The temporary file is created in the target folder itself, so the rename does not normally
    // cross file systems.
    auto created = fs.createTemp(dir, tempPrefix, tempSuffix);
    if (!created)
        return core::Fail(created.error());
    std::unique_ptr<WritableFile> file = std::move(*created);
    // A copy, because the path is still needed after `file` is reset.
    const std::string tempPath = file->path();

    // The order matters. Mode and content are final before the rename, so nobody sees a
    // half-written or wrongly protected file under the real name. The sync comes before it as
    // well, otherwise a crash could leave the new name with missing data.
    auto steps = [&]() -> core::Status {
        if (auto s = file->write(data); !s)
            return s;
        if (auto s = file->chmod(mode); !s)
            return s;
        if (durability == Durability::Synced) {
            if (auto s = file->sync(); !s)
                return s;
        }
        if (auto s = file->close(); !s)
            return s;
        if (auto s = fs.rename(tempPath, JoinPath(dir, name)); !s)
            return s;
        // An error here is returned although the new content is already in place; what failed is
        // the promise that the rename survives a crash.
        if (durability == Durability::Synced)
            return fs.syncDir(dir);
        return {};
    };
    core::Status result = steps();
    file.reset();
    // After a successful rename this finds nothing; after a failure it drops the leftover.
    (void)fs.remove(tempPath);
    return result;
}

}  // namespace shelvora::platform
