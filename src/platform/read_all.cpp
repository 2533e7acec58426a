#include "platform/read_all.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/cancel_pipe.hpp"
#include "platform/os_error.hpp"

namespace shelvora::platform {

namespace {

// Reads `fd` piece by piece into `take` until it returns true (enough) or the input ends.
// Every wait for data ends as soon as `ctx` is cancelled.
template <class Take>
core::Status readUntil(int fd, std::string_view name, const core::Context& ctx, char* buffer,
                       std::size_t capacity, Take take) {
    const std::string op = "read " + std::string(name);
    CancelPipe cancel(ctx);
    if (!cancel.ok())
        return core::Fail(MakeOSError("read", name, errno));
    while (true) {
        if (auto err = ctx.err())
            return core::Fail(core::Wrap(op, *err));
        auto ready = cancel.waitReadable(fd, op);
        if (!ready)
            return core::Fail(ready.error());
        if (!*ready)
            continue;  // the context ended; reported at the top of the loop
        ssize_t n = ::read(fd, buffer, capacity);
        if (n == 0)
            return {};
        if (n > 0) {
            if (take(static_cast<std::size_t>(n)))
                return {};
            continue;
        }
        // An inherited non-blocking descriptor says "nothing yet" instead of waiting.
        if (errno != EINTR && errno != EAGAIN)
            return core::Fail(MakeOSError("read", name, errno));
    }
}

}  // namespace

core::Result<std::string> ReadAll(int fd, std::string_view name, const core::Context& ctx) {
    std::string content;
    char buffer[65536];
    auto read = readUntil(fd, name, ctx, buffer, sizeof buffer, [&](std::size_t n) {
        content.append(buffer, n);
        return false;
    });
    if (!read)
        return core::Fail(read.error());
    return content;
}

core::Result<std::string> ReadLine(int fd, std::string_view name, const core::Context& ctx) {
    std::string line;
    // One byte at a time, so that nothing after the line is taken from whoever reads next.
    char c = 0;
    auto read = readUntil(fd, name, ctx, &c, 1, [&](std::size_t) {
        line.push_back(c);
        return c == '\n';
    });
    if (!read)
        return core::Fail(read.error());
    return line;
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
