/*
 * Wraps flock on a descriptor opened for this one lock, so two acquisitions conflict even within
 * one process.
 */
#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.hpp"

namespace shelvora::platform {

core::Result<std::optional<FileLock>> FileLock::TryAcquire(const std::string& path, Mode mode) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return core::Fail(MakeOSError("open", path, errno));
    int operation = (mode == Mode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    int result = 0;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        return std::optional<FileLock>(FileLock(fd));
    // Taken before close, which may change errno and hide a plain conflict.
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK)
        return std::optional<FileLock>();
    return core::Fail(MakeOSError("lock", path, err));
}

FileLock::~FileLock() {
    // Closing releases the lock; a moved-from object holds -1 and releases nothing.
    if (fd_ >= 0)
        ::close(fd_);
}

}  // namespace shelvora::platform
