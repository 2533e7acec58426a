#include "platform/file_system.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/os_error.hpp"

namespace shelvora::platform {

namespace {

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

    core::Status chmod(unsigned mode) override {
        if (::fchmod(fd_, static_cast<mode_t>(mode)) != 0)
            return core::Fail(MakeOSError("chmod", path_, errno));
        return {};
    }

    core::Status close() override {
        int fd = fd_;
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

class PosixFileSystem final : public FileSystem {
  public:
    core::Result<std::string> readFile(const std::string& path) override {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return core::Fail(MakeOSError("open", path, errno));
        std::string content;
        char buffer[16384];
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

    core::Status makeDirs(const std::string& path, unsigned mode) override {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                return {};
            return core::Fail(MakeOSError("mkdir", path, ENOTDIR));
        }
        std::size_t slash = path.find_last_of('/');
        if (slash != std::string::npos && slash > 0) {
            if (auto parent = makeDirs(path.substr(0, slash), mode); !parent)
                return parent;
        }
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
            std::string shown = JoinPath(dir, std::string(prefix) + "*" + std::string(suffix));
            return core::Fail(MakeOSError("open", shown, err));
        }
        return std::make_unique<PosixWritableFile>(fd, std::move(pattern));
    }

    core::Status rename(const std::string& from, const std::string& to) override {
        if (::rename(from.c_str(), to.c_str()) != 0)
            return core::Fail(MakeOSError("rename", from + " " + to, errno));
        return {};
    }

    core::Status remove(const std::string& path) override {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return core::Fail(MakeOSError("remove", path, errno));
        return {};
    }
};

}  // namespace

FileSystem& RealFileSystem() {
    static PosixFileSystem fs;
    return fs;
}

core::Result<std::uint64_t> ReadableFileSize(const std::string& path) {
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
                             std::string_view tempSuffix, unsigned mode) {
    auto created = fs.createTemp(dir, tempPrefix, tempSuffix);
    if (!created)
        return core::Fail(created.error());
    std::unique_ptr<WritableFile> file = std::move(*created);
    const std::string tempPath = file->path();

    auto steps = [&]() -> core::Status {
        if (auto s = file->write(data); !s)
            return s;
        if (auto s = file->chmod(mode); !s)
            return s;
        if (auto s = file->close(); !s)
            return s;
        return fs.rename(tempPath, JoinPath(dir, name));
    };
    core::Status result = steps();
    file.reset();
    // After a successful rename this finds nothing; after a failure it drops the leftover.
    (void)fs.remove(tempPath);
    return result;
}

}  // namespace shelvora::platform
