#include "client/layers.hpp"
#include "client/uuid.hpp"

namespace shelvora::client {

traceTransport::traceTransport(std::shared_ptr<http::Transport> inner) : inner_(std::move(inner)) {}

core::Result<http::Response> traceTransport::RoundTrip(http::Request& request) {
    auto id = NewUUIDv4();
    if (!id)
        return core::Fail(id.error());
    http::Request copy = request;
    copy.headers.set("X-Request-Id", *id);
    return inner_->RoundTrip(copy);
}

}  // namespace shelvora::client
