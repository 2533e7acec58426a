#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "client/client.hpp"
#include "support/stub_transport.hpp"

namespace shelvora::client::test {

// A transport whose answer is a function of the request.
class FuncTransport final : public http::Transport {
  public:
    using Fn = std::function<core::Result<http::Response>(http::Request&)>;
    explicit FuncTransport(Fn fn) : fn_(std::move(fn)) {}
    core::Result<http::Response> RoundTrip(http::Request& request) override { return fn_(request); }

  private:
    Fn fn_;
};

// Records every backoff instead of sleeping; the random source always yields its maximum.
struct FakeTime {
    std::shared_ptr<std::mutex> mu = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<Duration>> waits = std::make_shared<std::vector<Duration>>();
    WallClock::time_point now = WallClock::time_point(std::chrono::seconds(1'700'000'000));

    WaitFunc wait() const {
        return [mu = mu, waits = waits](const core::Context& ctx, Duration d) -> core::Status {
            std::lock_guard lock(*mu);
            waits->push_back(d);
            if (auto err = ctx.err())
                return core::Fail(*err);
            return {};
        };
    }
    static std::int64_t maxRandom(std::int64_t n) { return n - 1; }

    retryConfig config(int max = 3) const {
        retryConfig cfg;
        cfg.max = max;
        cfg.now = [t = now] { return t; };
        cfg.wait = wait();
        cfg.randN = maxRandom;
        return cfg;
    }
    std::vector<Duration> recorded() const {
        std::lock_guard lock(*mu);
        return *waits;
    }
};

// A client over a stub transport with fake time.
inline Client StubClient(std::shared_ptr<testsupport::StubTransport> stub, const FakeTime& time,
                         Options options = {}) {
    if (options.BaseURL.empty())
        options.BaseURL = "https://tenant.test/api/v3";
    options.Platform = std::move(stub);
    options.Wait = time.wait();
    options.RandN = FakeTime::maxRandom;
    options.Now = [t = time.now] { return t; };
    return *Client::New(std::move(options));
}

}  // namespace shelvora::client::test
