#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "core/result.hpp"

namespace shelvora::platform {

// A TCP listener on 127.0.0.1 with a port the system picks; non-blocking, so several threads
// can wait on it and the losers of a race for one connection simply wait again.
core::Result<int> ListenLoopback();
// Waits until the listener has a connection to accept (true) or `wakeFd` becomes readable
// (false: the server is stopping).
bool WaitAcceptable(int listener, int wakeFd);
// The next pending connection (blocking, close-on-exec), or -1 when there is none.
int AcceptConnection(int listener);

// A descriptor that, once woken, stays readable for every thread polling it.
class Waker {
  public:
    Waker();
    ~Waker();
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;
    int fd() const { return fd_; }
    void wake();

  private:
    int fd_;
};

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
// Reads and drops what has already arrived, at most `limit` bytes, without waiting.
void DiscardPending(int fd, std::size_t limit);
// Ends the sending direction: the peer reads the end of data after what was sent.
void ShutdownSending(int fd);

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
