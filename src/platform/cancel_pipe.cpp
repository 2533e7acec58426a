/*
 * Makes a blocking poll end on cancellation through a self-pipe. The constructor registers a
 * callback that writes one byte, and waitReadable polls the pipe's read end beside the caller's
 * descriptor. The byte is never read back, so after a cancellation later waits return at once as
 * well.
 */
#include "platform/cancel_pipe.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include "platform/os_error.hpp"

namespace shelvora::platform {

struct CancelPipe::pipeEnds {
    int fds[2] = {-1, -1};
    pipeEnds() {
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            fds[0] = fds[1] = -1;
    }
    ~pipeEnds() {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
    pipeEnds(const pipeEnds&) = delete;
    pipeEnds& operator=(const pipeEnds&) = delete;
};

namespace {

// Milliseconds until the context's deadline (at least 1), or -1 without one.
int pollTimeout(const core::Context& ctx) {
    auto deadline = ctx.deadline();
    if (!deadline)
        return -1;
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*deadline - core::Context::Clock::now());
    // A deadline already past still gives 1 ms, and a distant one is cut to a minute, so false can
    // come before the deadline and callers must check the context themselves.
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 1, 60'000));
}

}  // namespace

CancelPipe::CancelPipe(const core::Context& ctx) : ctx_(ctx), ends_(std::make_shared<pipeEnds>()) {
    if (!ok())
        return;
    registration_ = ctx.onCancel([ends = ends_] {
        char byte = 1;
        [[maybe_unused]] auto n = ::write(ends->fds[1], &byte, 1);
    });
}

bool CancelPipe::ok() const {
    return ends_->fds[0] >= 0;
}

core::Result<bool> CancelPipe::waitReadable(int fd, std::string_view op) const {
    pollfd fds[2] = {{fd, POLLIN, 0}, {ends_->fds[0], POLLIN, 0}};
    int ready = 0;
    while ((ready = ::poll(fds, 2, pollTimeout(ctx_))) < 0) {
        if (errno != EINTR)
            return core::Fail(MakeSysError(op, errno));
    }
    // False covers a timeout and a cancellation; the latter wins even when `fd` is readable too.
    return ready > 0 && fds[1].revents == 0;
}

}  // namespace shelvora::platform
