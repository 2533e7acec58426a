#include "platform/socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace shelvora::platform {

namespace {

bool waitFor(int fd, short events, SocketDeadline deadline) {
    pollfd p{fd, events, 0};
    while (true) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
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
