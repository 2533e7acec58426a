#include "platform/read_all.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>

#include "platform/os_error.hpp"

namespace shelvora::platform {

namespace {

// An eventfd that the context's cancellation makes readable. The callback may still run on
// the cancelling thread while the reader returns, so both share ownership of the descriptor.
struct wakeup {
    int fd = -1;
    wakeup() : fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~wakeup() {
        if (fd >= 0)
            ::close(fd);
    }
    wakeup(const wakeup&) = delete;
    wakeup& operator=(const wakeup&) = delete;
    void signal() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(fd, &one, sizeof one);
    }
};

core::Error cancelled(const core::Context& ctx, std::string_view name) {
    return core::Wrap("read " + std::string(name), ctx.err().value_or(core::ErrCanceled()));
}

// Blocks until `fd` has something to read (data, its end or an error) or `ctx` is cancelled.
core::Status awaitReadable(int fd, const wakeup& wake, std::string_view name,
                           const core::Context& ctx) {
    while (true) {
        pollfd polled[2] = {{fd, POLLIN, 0}, {wake.fd, POLLIN, 0}};
        const nfds_t count = wake.fd >= 0 ? 2 : 1;
        int ready = ::poll(polled, count, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return core::Fail(MakeOSError("poll", name, errno));
        if (ctx.cancelled())
            return core::Fail(cancelled(ctx, name));
        if (polled[0].revents & POLLNVAL)
            return core::Fail(MakeOSError("read", name, EBADF));
        if (polled[0].revents != 0)
            return {};
    }
}

}  // namespace

core::Result<std::string> ReadAll(int fd, std::string_view name, const core::Context& ctx) {
    auto wake = std::make_shared<wakeup>();
    auto registration = ctx.onCancel([wake] { wake->signal(); });
    std::string content;
    char buffer[65536];
    while (true) {
        if (ctx.cancelled())
            return core::Fail(cancelled(ctx, name));
        if (auto ready = awaitReadable(fd, *wake, name, ctx); !ready)
            return core::Fail(ready.error());
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            return content;
        if (n > 0) {
            content.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        // An inherited non-blocking descriptor says "nothing yet" instead of waiting.
        if (errno != EINTR && errno != EAGAIN)
            return core::Fail(MakeOSError("read", name, errno));
    }
}

core::Result<std::string> ReadLine(int fd, std::string_view name, const core::Context& ctx) {
    auto wake = std::make_shared<wakeup>();
    auto registration = ctx.onCancel([wake] { wake->signal(); });
    std::string line;
    while (true) {
        if (ctx.cancelled())
            return core::Fail(cancelled(ctx, name));
        if (auto ready = awaitReadable(fd, *wake, name, ctx); !ready)
            return core::Fail(ready.error());
        // One byte at a time, so that nothing after the line is taken from whoever reads next.
        char c = 0;
        ssize_t n = ::read(fd, &c, 1);
        if (n == 0)
            return line;
        if (n > 0) {
            line.push_back(c);
            if (c == '\n')
                return line;
            continue;
        }
        if (errno != EINTR && errno != EAGAIN)
            return core::Fail(MakeOSError("read", name, errno));
    }
}

core::Result<std::string> ReadFileAll(const std::string& path, const core::Context& ctx) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return core::Fail(MakeOSError("open", path, errno));
    auto content = ReadAll(fd, path, ctx);
    ::close(fd);
    return content;
}

}  // namespace shelvora::platform
