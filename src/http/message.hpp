#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/context.hpp"
#include "core/result.hpp"
#include "http/headers.hpp"

namespace shelvora::http {

// Produces a streamed request body: called repeatedly with a buffer, it fills at most
// `capacity` bytes and returns how many it wrote (0 at the end).
using BodyProducer = std::function<core::Result<std::size_t>(char* buffer, std::size_t capacity)>;
// Builds a fresh producer positioned at the start of the body, so a body can be sent again.
using BodyFactory = std::function<core::Result<BodyProducer>()>;

// A request body: absent, bytes held in memory, or a stream of known length.
struct Body {
    enum class Kind { None, Bytes, Stream };
    Kind kind = Kind::None;
    std::string bytes;
    BodyFactory stream;
    std::uint64_t length = 0;

    static Body None() { return {}; }
    static Body FromBytes(std::string bytes) {
        Body b;
        b.kind = Kind::Bytes;
        b.length = bytes.size();
        b.bytes = std::move(bytes);
        return b;
    }
    static Body FromStream(BodyFactory factory, std::uint64_t length) {
        Body b;
        b.kind = Kind::Stream;
        b.stream = std::move(factory);
        b.length = length;
        return b;
    }
    bool present() const { return kind != Kind::None; }
};

// The error of a streamed body that has no way to be produced again.
const core::Error& ErrBodyNotRewindable();
// Makes `body` ready to be sent again from its start (a retry, a replay after a refresh). A
// stream's factory is tried at once so that its failure is reported here, not mid-transfer.
core::Status RewindBody(Body& body);
// The whole body in memory (a stream is produced once from a fresh producer).
core::Result<std::string> ReadBody(const Body& body);

// Receives a response body piece by piece instead of buffering it (downloads).
using BodySink = std::function<core::Status(std::string_view chunk)>;

struct Request {
    std::string method = "GET";
    std::string url;
    Headers headers;
    Body body;
    core::Context context = core::Context::Background();
    // An overall limit for this request, on top of the context's own deadline.
    std::optional<std::chrono::milliseconds> timeout;
    // When set, the response body goes here and Response::body stays empty.
    BodySink sink;
};

struct Response {
    int status = 0;
    std::string reason;
    std::string protocol;  // "HTTP/1.1", "HTTP/2"
    Headers headers;
    std::string body;
    // Set when the body could not be read to its end (reset, truncation); `body` then holds
    // what arrived before the failure.
    std::optional<core::Error> bodyError;
    // The URL that produced this answer (after redirects).
    std::string url;
    // How long the server took to start answering once the request was out; zero when the
    // transport cannot tell. This is the wait that fetching the next page early can hide.
    std::chrono::microseconds serverWait{0};
};

// One step of the transport chain.
class Transport {
  public:
    virtual ~Transport() = default;
    virtual core::Result<Response> RoundTrip(Request& request) = 0;
};

}  // namespace shelvora::http
