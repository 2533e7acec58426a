#include "client/retry.hpp"

#include <limits>
#include <random>

#include "client/curl_transport.hpp"
#include "client/http_date.hpp"

namespace shelvora::client {
namespace {

std::optional<std::int64_t> parseSignedInteger(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty())
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        if (value > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10)
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

}  // namespace

retryTransport::retryTransport(std::shared_ptr<http::Transport> inner, retryConfig cfg)
    : inner_(std::move(inner)), cfg_(std::move(cfg)) {}

core::Result<http::Response> retryTransport::RoundTrip(http::Request& request) {
    for (int attempt = 0;; ++attempt) {
        if (attempt > 0 && request.body.present()) {
            if (auto st = http::RewindBody(request.body); !st) {
                if (core::Is(st.error(), http::ErrBodyNotRewindable()))
                    return core::Fail("retry: request is retriable but its body is not rewindable");
                return core::Fail(core::Wrap("retry: rewind request body for replay", st.error()));
            }
        }
        auto outcome = inner_->RoundTrip(request);
        if (attempt >= cfg_.max || !retriable(request, outcome))
            return outcome;
        auto delay = backoff(attempt, outcome ? &*outcome : nullptr);
        // The answer is dropped whole before the wait; its connection is already free again.
        if (auto st = cfg_.wait(request.context, delay); !st)
            return core::Fail(st.error());
    }
}

Duration retryTransport::backoff(int attempt, const http::Response* response) const {
    if (response != nullptr) {
        if (auto d = parseRetryAfter(response->headers.get("Retry-After"), cfg_.now()))
            return *d;
    }
    auto cap = cfg_.maxDelay;
    auto base = cfg_.base.count();
    if (attempt < 63 && base > 0 && base <= (std::numeric_limits<std::int64_t>::max() >> attempt)) {
        Duration product(base << attempt);
        if (product <= cfg_.maxDelay)
            cap = product;
    }
    if (cap.count() <= 0)
        return Duration(0);
    return Duration(cfg_.randN(cap.count() + 1));
}

// Only GETs and keyed writes, and only after a transport failure (a body that broke off after
// the headers included) or a 429 or 503 answer.
bool retriable(const http::Request& request, const core::Result<http::Response>& outcome) {
    if (request.method != "GET" && request.headers.get("Idempotency-Key").empty())
        return false;
    if (!outcome)
        return core::As<CurlUnavailable>(outcome.error()) == nullptr;
    // A truncated body is as much a transport failure as a reset before the headers. A body
    // held in memory is simply asked for again; one streamed into a sink is not, since the
    // sink already took part of it.
    if (outcome->bodyError && !request.sink)
        return true;
    return outcome->status == 429 || outcome->status == 503;
}

std::optional<Duration> parseRetryAfter(std::string_view value, WallClock::time_point now) {
    if (value.empty())
        return std::nullopt;
    if (auto seconds = parseSignedInteger(value)) {
        if (*seconds <= 0)
            return Duration(0);
        constexpr auto kMaxSeconds = std::numeric_limits<Duration::rep>::max() / 1'000'000'000;
        if (*seconds > kMaxSeconds)
            return Duration::max();
        return std::chrono::seconds(*seconds);
    }
    if (auto date = parseHTTPDate(value)) {
        auto d = std::chrono::duration_cast<Duration>(*date - now);
        return d.count() > 0 ? d : Duration(0);
    }
    return std::nullopt;
}

core::Status realWait(const core::Context& ctx, Duration d) {
    // Far beyond any run; keeps the deadline arithmetic of the wait from overflowing.
    constexpr Duration kLongest = std::chrono::hours(24 * 365 * 100);
    if (d.count() > 0)
        ctx.sleepFor(std::min(d, kLongest));
    if (auto err = ctx.err())
        return core::Fail(*err);
    return {};
}

std::int64_t defaultRandN(std::int64_t n) {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    return std::uniform_int_distribution<std::int64_t>(0, n - 1)(engine);
}

}  // namespace shelvora::client
