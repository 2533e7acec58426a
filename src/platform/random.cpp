/*
 * Fills a buffer with getrandom, calling again after interrupts and short reads until it is full
 * or another error ends it.
 */
#include "platform/random.hpp"

#include <sys/random.h>

#include <cerrno>

#include "platform/os_error.hpp"

namespace shelvora::platform {

core::Status SecureRandom(std::span<std::byte> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        const ssize_t n = getrandom(out.data() + filled, out.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return core::Fail(MakeOSError("read", "kernel random source", errno));
        }
        // A call may deliver fewer bytes than asked for, so the next continues behind them.
        filled += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace shelvora::platform
