#pragma once

#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "http/message.hpp"

namespace shelvora::client {

// Sets the user agent unless the request already names one.
class baseTransport final : public http::Transport {
  public:
    baseTransport(std::shared_ptr<http::Transport> inner, std::string userAgent);
    core::Result<http::Response> RoundTrip(http::Request& request) override;

  private:
    std::shared_ptr<http::Transport> inner_;
    std::string userAgent_;
};

// Every attempt carries a fresh X-Request-Id, so one attempt can be found again in the
// service's logs. With telemetry on, each attempt is also a client span (route with
// identifiers replaced, host, status, request ids) whose W3C trace headers go out with it.
class traceTransport final : public http::Transport {
  public:
    explicit traceTransport(std::shared_ptr<http::Transport> inner);
    core::Result<http::Response> RoundTrip(http::Request& request) override;

  private:
    std::shared_ptr<http::Transport> inner_;
};

// Prints each attempt: one summary line with `verbose`, the whole exchange with `debug`
// (credentials and secret JSON members redacted).
class debugTransport final : public http::Transport {
  public:
    debugTransport(std::shared_ptr<http::Transport> inner, bool debug, std::ostream& out);
    core::Result<http::Response> RoundTrip(http::Request& request) override;

  private:
    void print(const std::string& text);

    std::shared_ptr<http::Transport> inner_;
    bool debug_;
    std::ostream& out_;
    // Concurrent requests write whole blocks, never torn lines.
    std::shared_ptr<std::mutex> outMu_ = std::make_shared<std::mutex>();
};

// The header block of a diagnostic dump: names sorted, credentials and cookies shown as
// "REDACTED", one "  Name: value" line per value.
std::string writeHeaders(const http::Headers& headers);
void writeHeaders(std::ostream& out, const http::Headers& headers);

}  // namespace shelvora::client
