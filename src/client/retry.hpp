#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "http/message.hpp"

namespace shelvora::client {

using Duration = std::chrono::nanoseconds;
using WallClock = std::chrono::system_clock;
// Sleeps for a duration unless the context ends first; fails with the context's error then.
using WaitFunc = std::function<core::Status(const core::Context&, Duration)>;
// A uniformly random integer in [0, n); must be safe to call from several threads.
using RandNFunc = std::function<std::int64_t(std::int64_t n)>;

struct retryConfig {
    int max = 3;  // retries after the first attempt
    Duration base = std::chrono::milliseconds(500);
    Duration maxDelay = std::chrono::seconds(30);
    std::function<WallClock::time_point()> now;
    WaitFunc wait;
    RandNFunc randN;
};

// Repeats reads and keyed writes after a transport failure or a 429/503 answer, with
// exponential backoff and full jitter, honouring Retry-After.
class retryTransport final : public http::Transport {
  public:
    retryTransport(std::shared_ptr<http::Transport> inner, retryConfig cfg);
    core::Result<http::Response> RoundTrip(http::Request& request) override;

    Duration backoff(int attempt, const http::Response* response) const;

  private:
    std::shared_ptr<http::Transport> inner_;
    retryConfig cfg_;
};

bool retriable(const http::Request& request, const core::Result<http::Response>& outcome);

// Seconds (a negative count means "now") or an HTTP-date in any of its three forms; nullopt
// when the value is empty or neither.
std::optional<Duration> parseRetryAfter(std::string_view value, WallClock::time_point now);

// Waits on the context, so an interrupt ends a backoff at once.
core::Status realWait(const core::Context& ctx, Duration d);

// The process's default random source for jitter.
std::int64_t defaultRandN(std::int64_t n);

}  // namespace shelvora::client
