#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "auth/sources.hpp"
#include "http/message.hpp"

namespace shelvora::auth::testing {

// The next layer of the chain: records what reaches it (with a streamed body read out) and
// answers through `handler` (200 by default).
class RecordingTransport final : public http::Transport {
  public:
    struct Seen {
        std::string method;
        std::string url;
        http::Headers headers;
        std::string body;
    };
    std::function<core::Result<http::Response>(const Seen&, int attempt)> handler;

    core::Result<http::Response> RoundTrip(http::Request& request) override {
        Seen seen{request.method, request.url, request.headers, request.body.bytes};
        // A stream without a factory stands for a one-shot body this fake cannot read.
        if (request.body.kind == http::Body::Kind::Stream && request.body.stream) {
            auto producer = request.body.stream();
            if (!producer)
                return core::Fail(producer.error());
            char buffer[4];
            while (auto n = (*producer)(buffer, sizeof buffer)) {
                if (*n == 0)
                    break;
                seen.body.append(buffer, *n);
            }
        }
        int attempt;
        {
            std::lock_guard lock(mu_);
            seen_.push_back(seen);
            attempt = static_cast<int>(seen_.size());
        }
        if (handler)
            return handler(seen, attempt);
        return http::Response{.status = 200};
    }

    std::vector<Seen> seen() const {
        std::lock_guard lock(mu_);
        return seen_;
    }

  private:
    mutable std::mutex mu_;
    std::vector<Seen> seen_;
};

// A token source driven by the test: Token and Refresh run the given functions and are counted.
class ScriptedSource final : public TokenSource {
  public:
    std::function<core::Result<CredentialPtr>()> token;
    std::function<core::Result<CredentialPtr>()> refresh;

    core::Result<CredentialPtr> Token(const core::Context&) const override {
        {
            std::lock_guard lock(mu_);
            ++tokens_;
        }
        return token();
    }
    core::Result<CredentialPtr> Refresh(const core::Context&) const override {
        {
            std::lock_guard lock(mu_);
            ++refreshes_;
        }
        return refresh();
    }
    int refreshes() const {
        std::lock_guard lock(mu_);
        return refreshes_;
    }
    int tokens() const {
        std::lock_guard lock(mu_);
        return tokens_;
    }

  private:
    mutable std::mutex mu_;
    mutable int tokens_ = 0;
    mutable int refreshes_ = 0;
};

}  // namespace shelvora::auth::testing
