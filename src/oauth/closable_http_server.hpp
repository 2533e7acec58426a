#pragma once

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <set>

namespace shelvora::oauth::detail {

// An httplib server that answers one request per connection, gives each connection a fixed
// time for its whole request (headers included), and can end every open connection at once.
// httplib alone closes only its listener on stop() and then waits for idle connections (a
// browser's spare ones) to time out.
class closableHTTPServer final : public httplib::Server {
  public:
    explicit closableHTTPServer(std::chrono::seconds requestTimeout)
        : requestTimeout_(requestTimeout) {}

    // Refuses connections from now on and ends the open ones, whatever they wait for, except
    // those being answered.
    void closeConnections();
    // Called by a handler: its connection is left to finish the answer (within the write
    // timeout) when the server closes, so a page that was decided is never cut off.
    void answering();

  private:
    // Overrides httplib's per-connection entry point (the extension point its TLS server uses).
    bool process_and_close_socket(socket_t sock) override;
    bool track(socket_t sock);
    void untrack(socket_t sock);

    std::chrono::seconds requestTimeout_;
    std::mutex mu_;
    std::set<socket_t> open_;
    std::set<socket_t> answering_;
    bool closing_ = false;
};

}  // namespace shelvora::oauth::detail
