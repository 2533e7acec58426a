#pragma once

#include <chrono>
#include <memory>

#include "http/message.hpp"

namespace shelvora::oauth {

// What every call to the authorization server goes through: a transport and an overall limit
// per exchange (connecting, sending, redirects and reading the whole answer).
class HTTPClient {
  public:
    HTTPClient(std::shared_ptr<http::Transport> transport, std::chrono::milliseconds timeout)
        : transport_(std::move(transport)), timeout_(timeout) {}

    // Sends the request under `ctx` and the time limit, following redirects under the API
    // client's redirect policy (same host, never down from https), so a body carrying a code
    // or a refresh token never travels anywhere the caller did not send it. A failure reads
    // "<Method> "<url>": <cause>".
    core::Result<http::Response> Do(const core::Context& ctx, http::Request request) const;

  private:
    std::shared_ptr<http::Transport> transport_;
    std::chrono::milliseconds timeout_;
};

namespace detail {

// The body of an answer, at most `limit` bytes of it; the transport's read failure when the
// body broke off.
core::Result<std::string_view> limitedBody(const http::Response& response, std::size_t limit);

}  // namespace detail

}  // namespace shelvora::oauth
