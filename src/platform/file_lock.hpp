#pragma once

#include <optional>
#include <string>

#include "core/result.hpp"

namespace shelvora::platform {

// An advisory lock on a file, held until destroyed (or until the process ends, however it
// ends: the kernel drops it with the descriptor, so a killed holder never leaves it behind).
class FileLock {
  public:
    enum class Mode {
        Shared,     // any number of shared holders at once
        Exclusive,  // one holder, and no shared one
    };

    // Takes the lock on `path` (created owner-only when missing) without waiting: nullopt when
    // another holder's lock conflicts with `mode`.
    static core::Result<std::optional<FileLock>> TryAcquire(const std::string& path, Mode mode);

    FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileLock& operator=(FileLock&&) = delete;
    FileLock(const FileLock&) = delete;
    ~FileLock();

  private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace shelvora::platform
