#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "http/message.hpp"

namespace shelvora::upload::testing {

// Object storage as the uploader's transport sees it: it pulls the streamed body through a
// fixed-size buffer the way a network stack would, and answers with a canned status.
class FakeStorage : public http::Transport {
  public:
    std::size_t bufferSize = std::size_t{16} * 1024;
    int status = 204;
    std::string answer;
    // Bodies are sent this many times, as a redirect that replays the body would.
    int sends = 1;
    // Receives every body chunk; by default the bytes are kept in `body`.
    std::function<void(std::string_view)> consume;

    // What arrived.
    int requests = 0;
    std::string method, url;
    http::Headers headers;
    std::uint64_t declaredLength = 0;
    std::vector<std::uint64_t> bytesSent;  // per send
    std::string body;                      // the last send, when `consume` is not set
    std::size_t largestChunk = 0;

    core::Result<http::Response> RoundTrip(http::Request& request) override;
};

// One decoded part of a multipart/form-data body.
struct FormPart {
    std::map<std::string, std::string> headers;
    std::string content;
};

// The boundary named by a multipart Content-Type header.
std::string BoundaryOf(const std::string& contentType);

// Splits a multipart body strictly: any deviation from the framing fails the calling test.
std::vector<FormPart> ParseMultipart(const std::string& body, const std::string& boundary);

}  // namespace shelvora::upload::testing
