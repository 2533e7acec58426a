#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "oauth/request_head.hpp"
#include "platform/socket.hpp"

namespace shelvora::oauth::detail {

struct loopbackResponse {
    int status = 200;
    std::string contentType;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// A plain-text answer the browser must not sniff into anything else.
loopbackResponse plainTextResponse(int status, std::string text);

// Answers one request; called on the server's worker threads.
using loopbackHandler = std::function<loopbackResponse(const requestHead&)>;

// A small HTTP/1.1 server on 127.0.0.1 for the login's redirect: a fixed number of worker
// threads, one request per connection answered from its head alone, a fixed time for the
// whole head, and a close that ends every open connection at once instead of waiting for a
// browser's spare connections to time out.
class loopbackHTTP {
  public:
    // Listens on a port the system picks and starts `workers` threads.
    static core::Result<std::unique_ptr<loopbackHTTP>> Start(loopbackHandler handler,
                                                             std::chrono::seconds requestTimeout,
                                                             std::size_t workers);
    ~loopbackHTTP();
    loopbackHTTP(const loopbackHTTP&) = delete;
    loopbackHTTP& operator=(const loopbackHTTP&) = delete;

    int port() const { return port_; }
    // Stops listening and ends every open connection, except those whose request is being
    // answered: a page that was decided is never cut off. Later calls do nothing.
    void close();

  private:
    loopbackHTTP(loopbackHandler handler, std::chrono::seconds requestTimeout, int listener);
    void work();
    void serve(int sock);
    bool track(int sock);
    void answering(int sock);
    void untrack(int sock);

    loopbackHandler handler_;
    std::chrono::seconds requestTimeout_;
    int listener_;
    int port_ = 0;
    platform::Waker stopping_;
    std::vector<std::thread> workers_;
    std::once_flag closed_;
    std::mutex mu_;  // guards what follows
    std::set<int> open_;
    std::set<int> answering_;
    bool closing_ = false;
};

}  // namespace shelvora::oauth::detail
