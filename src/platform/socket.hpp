#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace shelvora::platform {

// The calls a server needs on one accepted TCP connection when it reads and writes with
// deadlines instead of blocking, and must be able to end a connection from another thread.

using SocketDeadline = std::chrono::steady_clock::time_point;

// Whether the socket can be read (or written) before the deadline; a hang-up or an error
// counts as readable, so the next read reports it.
bool WaitSocketReadable(int fd, SocketDeadline deadline);
bool WaitSocketWritable(int fd, SocketDeadline deadline);

// One recv or send: the byte count, 0 at the peer's end of data, -1 on failure. Sending to a
// peer that has gone is a failure, never a SIGPIPE.
long ReceiveSome(int fd, char* buffer, std::size_t capacity);
long SendSome(int fd, const char* data, std::size_t size);

// Ends both directions at once: every wait on the socket returns and the peer sees the close.
void ShutdownSocket(int fd);
void CloseSocket(int fd);

struct SocketAddress {
    std::string ip;
    int port = 0;
};
// The addresses of the connection's two ends; empty when they cannot be read.
SocketAddress PeerAddress(int fd);
SocketAddress LocalAddress(int fd);

}  // namespace shelvora::platform
