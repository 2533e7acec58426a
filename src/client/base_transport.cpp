/*
 * Supplies a User-Agent to requests that lack one, then passes them to the inner transport.
 */
#include "client/layers.hpp"

namespace shelvora::client {

baseTransport::baseTransport(std::shared_ptr<http::Transport> inner, std::string userAgent)
    : inner_(std::move(inner)), userAgent_(std::move(userAgent)) {}

core::Result<http::Response> baseTransport::RoundTrip(http::Request& request) {
    if (userAgent_.empty() || request.headers.has("User-Agent"))
        return inner_->RoundTrip(request);
    // The header goes on a copy, so the caller's request stays unchanged.
    http::Request copy = request;
    copy.headers.set("User-Agent", userAgent_);
    return inner_->RoundTrip(copy);
}

}  // namespace shelvora::client
