#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace shelvora::tenantsim {

// An OTLP/HTTP trace receiver that keeps what it was sent, for tests to read back.
class TraceSink {
  public:
    static constexpr std::size_t kDefaultCapacity = 1000;
    static constexpr std::size_t kMaxBodyBytes = 8 << 20;

    explicit TraceSink(std::size_t capacity = kDefaultCapacity);

    // POST /v1/traces (JSON or protobuf, checked as an OTLP receiver checks it, then stored as
    // received with its content type);
    // GET /_sim/traces and DELETE /_sim/traces for `isAdmin` requests.
    void registerRoutes(httplib::Server& server,
                        const std::function<bool(const httplib::Request&)>& isAdmin);

  private:
    struct Export {
        std::string contentType;
        std::string body;
        std::chrono::system_clock::time_point receivedAt;
    };
    struct State {
        std::size_t capacity;
        std::mutex mu;
        std::deque<Export> exports;  // oldest first; the oldest go once capacity is reached
        std::size_t dropped = 0;
        std::size_t rejected = 0;  // malformed exports, answered 400 and not kept
    };
    std::shared_ptr<State> state_;
};

}  // namespace shelvora::tenantsim
