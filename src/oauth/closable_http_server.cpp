/*
 * Serves each connection on a worker thread: process_and_close_socket registers the socket, runs
 * one request over a stream with a fixed read deadline, unregisters the socket and closes it.
 * closeConnections works from another thread on the registered sockets, with one mutex guarding
 * both sets and the closing flag. The thread-local socket tells answering which connection its
 * handler belongs to.
 */
#include "oauth/closable_http_server.hpp"

#include <algorithm>
#include <cstring>

#include "platform/socket.hpp"

namespace shelvora::oauth::detail {

namespace {

// httplib's Stream over one connection: reads stop at the request's deadline, each write
// waits at most `writeTimeout` for room.
class deadlineStream final : public httplib::Stream {
  public:
    deadlineStream(socket_t sock, platform::SocketDeadline readDeadline,
                   std::chrono::seconds writeTimeout)
        : sock_(sock), readDeadline_(readDeadline), writeTimeout_(writeTimeout) {}

    bool is_readable() const override {
        // Bytes already buffered count as readable even after the deadline has passed.
        return pos_ < filled_ || platform::WaitSocketReadable(sock_, readDeadline_);
    }
    bool is_writable() const override {
        // The time starts anew with each call, so it bounds a stalled peer and not the whole
        // answer.
        return platform::WaitSocketWritable(sock_,
                                            std::chrono::steady_clock::now() + writeTimeout_);
    }
    ssize_t read(char* ptr, size_t size) override {
        if (pos_ == filled_) {
            if (!platform::WaitSocketReadable(sock_, readDeadline_))
                return -1;
            long n = platform::ReceiveSome(sock_, buffer_, sizeof buffer_);
            if (n <= 0)
                return n;
            pos_ = 0;
            filled_ = static_cast<std::size_t>(n);
        }
        // With 4096 bytes buffered and 1000 asked for, this copies 1000; later reads take the
        // other 3096 without touching the socket.
        std::size_t n = std::min(size, filled_ - pos_);
        std::memcpy(ptr, buffer_ + pos_, n);
        pos_ += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable())
            return -1;
        return platform::SendSome(sock_, ptr, size);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        auto peer = platform::PeerAddress(sock_);
        ip = peer.ip;
        port = peer.port;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        auto local = platform::LocalAddress(sock_);
        ip = local.ip;
        port = local.port;
    }
    socket_t socket() const override { return sock_; }

  private:
    socket_t sock_;
    platform::SocketDeadline readDeadline_;
    std::chrono::seconds writeTimeout_;
    char buffer_[4096];
    std::size_t pos_ = 0;
    std::size_t filled_ = 0;
};

// The connection the calling worker thread serves.
thread_local socket_t currentSocket = INVALID_SOCKET;

}  // namespace

void closableHTTPServer::closeConnections() {
    std::lock_guard lock(mu_);
    closing_ = true;
    // The sockets are only shut down here; closing the descriptor stays with the thread that
    // serves it.
    for (socket_t sock : open_)
        if (!answering_.contains(sock))
            platform::ShutdownSocket(sock);
}

void closableHTTPServer::answering() {
    std::lock_guard lock(mu_);
    // A thread that serves no connection holds INVALID_SOCKET, which is not in the set, so nothing
    // is marked.
    if (open_.contains(currentSocket))
        answering_.insert(currentSocket);
}

bool closableHTTPServer::track(socket_t sock) {
    std::lock_guard lock(mu_);
    // Tested under the same lock as the insertion: a socket is either in the set when
    // closeConnections walks it or refused here.
    if (closing_)
        return false;
    open_.insert(sock);
    return true;
}

void closableHTTPServer::untrack(socket_t sock) {
    // Under the lock before the descriptor is closed, so closeConnections never shuts down a
    // number the system has handed out again.
    std::lock_guard lock(mu_);
    open_.erase(sock);
    answering_.erase(sock);
}

bool closableHTTPServer::process_and_close_socket(socket_t sock) {
    // Stays false for a refused socket, which is still shut down and closed below.
    bool served = false;
    if (track(sock)) {
        currentSocket = sock;
        // Fixed once for the whole request: with a timeout of 10 seconds, a client that sends a
        // byte every second is still cut off after 10.
        deadlineStream stream(sock, std::chrono::steady_clock::now() + requestTimeout_,
                              requestTimeout_);
        bool connectionClosed = false;
        served = process_request(stream, /*close_connection=*/true, connectionClosed, nullptr);
        untrack(sock);
        currentSocket = INVALID_SOCKET;
    }
    platform::ShutdownSocket(sock);
    platform::CloseSocket(sock);
    return served;
}

}  // namespace shelvora::oauth::detail
