#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "http/message.hpp"

namespace shelvora::testsupport {

// One request as the stub saw it, with a streamed body read into `body`.
struct RecordedRequest {
    std::string method;
    std::string url;
    http::Headers headers;
    bool hasBody = false;
    std::string body;
};

// What a stub does for one matching request.
using StubHandler = std::function<core::Result<http::Response>(http::Request&)>;

// A scripted conversation: each stub matches one method, path and query (query order does not
// matter) and answers with its replies in turn, one per request. A request no stub is left
// for fails the test; stubs with replies left over are reported, with where they were
// registered, when the transport goes away.
class StubTransport final : public http::Transport {
  public:
    class Stub {
      public:
        Stub& reply(int status, std::string body = "", http::Headers headers = {});
        Stub& fail(core::Error err);
        Stub& handle(StubHandler handler);
        // For a request that may or may not be sent, such as a page asked for ahead of need
        // whose walk ends first: replies left over are not reported.
        Stub& mayGoUnused();

      private:
        friend class StubTransport;
        std::string method;
        std::string path;
        std::vector<std::string> query;  // sorted "key=value" pieces
        std::source_location where;
        std::vector<StubHandler> replies;
        std::size_t used = 0;
        bool optional = false;
    };

    StubTransport() = default;
    ~StubTransport() override;

    // `target` is a path with an optional query: "/api/v3/users/me", "/x?b=2&a=1".
    Stub& on(std::string method, const std::string& target,
             std::source_location where = std::source_location::current());

    core::Result<http::Response> RoundTrip(http::Request& request) override;

    std::vector<RecordedRequest> requests() const;

  private:
    mutable std::mutex mu_;
    std::vector<std::unique_ptr<Stub>> stubs_;
    std::vector<RecordedRequest> seen_;
};

// A response with the given status, body and headers.
http::Response MakeResponse(int status, std::string body = "", http::Headers headers = {});

}  // namespace shelvora::testsupport
