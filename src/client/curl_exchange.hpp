#pragma once

#include <optional>

#include "client/curl_lib.hpp"
#include "http/message.hpp"

namespace shelvora::client {

// The state of one transfer on an easy handle: what to send, what arrived, and what failed on
// our side of the callbacks.
class CurlExchange {
  public:
    CurlExchange(const CurlLib& curl, http::Request& request);
    ~CurlExchange();
    CurlExchange(const CurlExchange&) = delete;
    CurlExchange& operator=(const CurlExchange&) = delete;

    // Sets method, headers, body and callbacks on a freshly reset handle.
    core::Status configure(CURL* easy);
    // The outcome once the transfer ended with `code`; `curlMessage` is curl's error text.
    core::Result<http::Response> finish(CURLcode code, const char* curlMessage);

  private:
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onWrite(char* data, size_t size, size_t count, void* self);
    static size_t onRead(char* buffer, size_t size, size_t count, void* self);
    void headerLine(std::string_view line);
    void flushPending();
    void reserveAnnouncedBody();
    // Any answer but a 2xx; its body is kept in memory up to a bound.
    bool isErrorAnswer() const;
    // Successful downloads stream into the request's sink instead of the response body.
    bool bodyGoesToSink() const;
    size_t produce(char* buffer, size_t capacity);

    const CurlLib& curl_;
    http::Request& request_;
    http::Response response_;
    bool headersDone_ = false;
    // The header field being read; a folded line may still extend it.
    std::optional<std::pair<std::string, std::string>> pending_;
    curl_slist* headerList_ = nullptr;
    // Request body progress.
    std::uint64_t sent_ = 0;
    std::optional<http::BodyProducer> producer_;
    std::optional<core::Error> bodyFailure_;
    std::optional<core::Error> sinkFailure_;
    // The error answer's body reached its bound and the transfer was ended there.
    bool errorBodyCut_ = false;
};

}  // namespace shelvora::client
