#pragma once

#include <memory>

#include "core/env.hpp"
#include "http/message.hpp"

namespace shelvora::client {

// The platform transport: one HTTP exchange over libcurl (libcurl.so.4, loaded by the first
// exchange), no redirects followed. Transfers run
// on a multi handle that the request's context wakes on cancellation, so an interrupt ends a
// transfer at once. Connections, DNS answers and TLS sessions are shared between calls; any
// number of threads may send through one instance.
//
// The TLS trust store is the system's unless SSL_CERT_FILE or SSL_CERT_DIR is set in `env`.
// Proxies come from the standard lower-case variables (libcurl reads them itself).
// A response body goes to Request::sink only for a 2xx answer; other answers are buffered so
// that their error body can be read.
class CurlTransport final : public http::Transport {
  public:
    explicit CurlTransport(const core::Env& env);
    ~CurlTransport() override;
    CurlTransport(const CurlTransport&) = delete;
    CurlTransport& operator=(const CurlTransport&) = delete;

    core::Result<http::Response> RoundTrip(http::Request& request) override;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// The payload of the error every exchange fails with when libcurl cannot be loaded: no retry
// can help.
struct CurlUnavailable {};

}  // namespace shelvora::client
