/*
 * Lets a request body be sent again or read whole: bodies held in memory pass straight through,
 * while a stream's data comes from a producer that its factory makes.
 */
#include <algorithm>
#include <memory>

#include "http/message.hpp"

namespace shelvora::http {

const core::Error& ErrBodyNotRewindable() {
    static const core::Error e("request body is not rewindable");
    return e;
}

core::Status RewindBody(Body& body) {
    if (body.kind != Body::Kind::Stream)
        return {};
    if (!body.stream)
        return core::Fail(ErrBodyNotRewindable());
    auto producer = body.stream();
    if (!producer)
        return core::Fail(producer.error());
    // Hand out the producer just made first, so the factory runs once per attempt.
    auto ready = std::make_shared<std::optional<BodyProducer>>(std::move(*producer));
    // The capture copies the old factory before the assignment replaces it. Copies of this lambda
    // share `ready`, so the first call among them takes the waiting producer and later calls run
    // the factory again.
    body.stream = [ready, factory = body.stream]() -> core::Result<BodyProducer> {
        if (ready->has_value()) {
            auto p = std::move(**ready);
            ready->reset();
            return p;
        }
        return factory();
    };
    return {};
}

core::Result<std::string> ReadBody(const Body& body) {
    if (body.kind != Body::Kind::Stream)
        return body.bytes;
    if (!body.stream)
        return core::Fail(ErrBodyNotRewindable());
    auto producer = body.stream();
    if (!producer)
        return core::Fail(producer.error());
    std::string out;
    char buffer[16 * 1024];
    while (true) {
        auto n = (*producer)(buffer, sizeof buffer);
        if (!n)
            return core::Fail(n.error());
        if (*n == 0)
            return out;
        // The cap keeps the append inside `buffer` even if a producer reports more bytes than the
        // capacity it was given.
        out.append(buffer, std::min(*n, sizeof buffer));
    }
}

}  // namespace shelvora::http
