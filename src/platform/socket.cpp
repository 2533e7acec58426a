/*
 * Wraps the socket calls of a server with several threads around plain descriptors. A listener
 * from ListenLoopback goes through WaitAcceptable to AcceptConnection; the accepted descriptor is
 * then waited on up to a deadline, read or written one call at a time, and closed by its owner.
 * Accepting, receiving and sending repeat after EINTR and hand other failures back as -1.
 */
#include "platform/socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/os_error.hpp"

namespace shelvora::platform {

namespace {

// The time left is computed anew on each pass, so neither interrupts nor capped polls extend the
// deadline. A deadline already past gives false without a poll, even if the socket is ready.
bool waitFor(int fd, short events, SocketDeadline deadline) {
    pollfd p{fd, events, 0};
    while (true) {
        // Rounded up: with 0.4 ms left, truncation would give 0 and end the wait early.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        // The cap keeps the count within poll's int; a wait of 150 s becomes polls of 60, 60 and
        // 30 s.
        int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

SocketAddress addressOf(int fd, bool peer) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    auto* addr = reinterpret_cast<sockaddr*>(&storage);
    if ((peer ? ::getpeername(fd, addr, &length) : ::getsockname(fd, addr, &length)) != 0)
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    if (storage.ss_family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        return {text, ntohs(in->sin_port)};
    }
    if (storage.ss_family == AF_INET6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        return {text, ntohs(in6->sin6_port)};
    }
    return {};
}

}  // namespace

core::Result<int> ListenLoopback() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return core::Fail(MakeSysError("socket", errno));
    // The port stays 0, which lets the system choose one; LocalAddress tells which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, SOMAXCONN) != 0) {
        // Saved first, since close may overwrite errno.
        int err = errno;
        ::close(fd);
        return core::Fail(MakeSysError("listen tcp 127.0.0.1:0", err));
    }
    return fd;
}

bool WaitAcceptable(int listener, int wakeFd) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    while (true) {
        int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        // The wake descriptor wins when both are ready, so a stopping server accepts nothing more.
        return ready > 0 && (fds[1].revents & POLLIN) == 0;
    }
}

int AcceptConnection(int listener) {
    int fd;
    // On Linux the accepted socket does not inherit the listener's non-blocking mode, so it blocks
    // unless asked otherwise.
    while ((fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) < 0 && errno == EINTR) {
    }
    return fd;
}

// The counter starts at 0, which is not readable; wake adds 1, and it stays readable until someone
// reads it.
Waker::Waker() : fd_(::eventfd(0, EFD_CLOEXEC)) {}

Waker::~Waker() {
    if (fd_ >= 0)
        ::close(fd_);
}

void Waker::wake() {
    std::uint64_t one = 1;
    // Only fails when the counter would overflow, which leaves it readable anyway.
    (void)::write(fd_, &one, sizeof one);
}

bool WaitSocketReadable(int fd, SocketDeadline deadline) {
    return waitFor(fd, POLLIN, deadline);
}

bool WaitSocketWritable(int fd, SocketDeadline deadline) {
    return waitFor(fd, POLLOUT, deadline);
}

long ReceiveSome(int fd, char* buffer, std::size_t capacity) {
    ssize_t n;
    while ((n = ::recv(fd, buffer, capacity, 0)) < 0 && errno == EINTR) {
    }
    return n;
}

long SendSome(int fd, const char* data, std::size_t size) {
    ssize_t n;
    while ((n = ::send(fd, data, size, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return n;
}

void DiscardPending(int fd, std::size_t limit) {
    char buffer[4096];
    while (limit > 0) {
        // MSG_DONTWAIT affects this call alone, so even a blocking socket returns once its queue
        // is empty. The size never exceeds the limit, which therefore cannot wrap below 0.
        ssize_t n = ::recv(fd, buffer, std::min(limit, sizeof buffer), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        limit -= static_cast<std::size_t>(n);
    }
}

void ShutdownSending(int fd) {
    ::shutdown(fd, SHUT_WR);
}

void ShutdownSocket(int fd) {
    ::shutdown(fd, SHUT_RDWR);
}

void CloseSocket(int fd) {
    ::close(fd);
}

SocketAddress PeerAddress(int fd) {
    return addressOf(fd, true);
}

SocketAddress LocalAddress(int fd) {
    return addressOf(fd, false);
}

}  // namespace shelvora::platform
