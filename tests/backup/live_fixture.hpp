/*
 * Runs a simulated tenant inside the test process and gives tests what they need for a real backup
 * against it. API calls go through a client whose transport adds the token, while downloads take a
 * separate transport that adds none and records each URL. LiveTenant starts the server first,
 * because the client needs its address, and closes the client and transports before the server.
 * createOptions ties these parts to a repository folder with a fixed clock and no pauses.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backup/sweep.hpp"
#include "client/client.hpp"
#include "client/curl_transport.hpp"
#include "core/env.hpp"
#include "temp_dir.hpp"
#include "tenantsim/server.hpp"

namespace shelvora::backup::testing {

using Json = nlohmann::json;

// Stamps the static token on every request, the way the credential layer would.
class bearerTransport final : public http::Transport {
  public:
    bearerTransport(std::shared_ptr<http::Transport> inner, std::string token)
        : inner_(std::move(inner)), token_(std::move(token)) {}
    core::Result<http::Response> RoundTrip(http::Request& request) override {
        // The header is set on the caller's own request object, so it is still there after the
        // call returns.
        request.headers.set("Authorization", "Bearer " + token_);
        return inner_->RoundTrip(request);
    }

  private:
    std::shared_ptr<http::Transport> inner_;
    std::string token_;
};

// Counts the download requests that reach the plain transport, by URL path.
class countingTransport final : public http::Transport {
  public:
    explicit countingTransport(std::shared_ptr<http::Transport> inner) : inner_(std::move(inner)) {}
    core::Result<http::Response> RoundTrip(http::Request& request) override {
        {
            // The lock covers the list only, not the transfer, so parallel downloads do not wait
            // for each other. The URL is noted before the request goes out, so failed requests are
            // counted too.
            std::lock_guard lock(mu_);
            urls_.push_back(request.url);
        }
        return inner_->RoundTrip(request);
    }
    std::size_t count() const {
        std::lock_guard lock(mu_);
        return urls_.size();
    }

  private:
    std::shared_ptr<http::Transport> inner_;
    mutable std::mutex mu_;
    std::vector<std::string> urls_;
};

// A tenant started in-process for one test, with an API client for it (retries without
// pauses) and plain transports for downloads and uploads.
class LiveTenant {
  public:
    static constexpr const char* kToken = "backup-live-token";

    explicit LiveTenant(std::string_view seed, std::vector<std::string> faults = {},
                        std::chrono::seconds urlTtl = std::chrono::seconds(900)) {
        tenantsim::ServerOptions o;
        o.seed = tenantsim::ParseSeedSpec(seed).value();
        o.token = kToken;
        o.adminPassword = "backup-live-password";
        o.faults = std::move(faults);
        o.urlTtl = urlTtl;
        auto started = tenantsim::Server::Start(std::move(o));
        // A constructor has no Result to return, so a server that did not start is reported by an
        // exception, which GoogleTest turns into a test failure.
        if (!started)
            throw std::runtime_error(started.error().text());
        server_ = std::move(*started);
        client::Options options;
        options.BaseURL = server_->baseUrl();
        // The wrapper is given to the API client alone. The plain and download transports are
        // built without it and send no token of their own.
        options.Injector = [](std::shared_ptr<http::Transport> inner) {
            return std::make_shared<bearerTransport>(std::move(inner), kToken);
        };
        options.Platform = curl_;
        // The client is given the address of a member, so a LiveTenant has to stay where it was
        // built.
        options.Env = &env_;
        // Returns success at once and ignores the context, so a cancellation is not noticed during
        // a retry pause.
        options.Wait = [](const core::Context&, client::Duration) -> core::Status { return {}; };
        api_ = std::make_unique<client::Client>(client::Client::New(std::move(options)).value());
    }
    // Kept-alive connections would hold the service's workers until they time out.
    ~LiveTenant() {
        // The client goes before the transport it was given, and the server last, once the
        // connections are closed. A copy from plain() or downloads(), also one inside
        // CreateOptions, keeps its transport alive beyond these resets, so tests should let it go
        // before the tenant.
        api_.reset();
        curl_.reset();
        plain_.reset();
        downloads_.reset();
        server_.reset();
    }

    const client::Client& api() const { return *api_; }
    const tenantsim::Server& server() const { return *server_; }
    std::shared_ptr<countingTransport> downloads() const { return downloads_; }
    std::shared_ptr<http::Transport> plain() const { return plain_; }

    // A request straight to the service as the admin (the /_sim routes included).
    Json call(const std::string& method, const std::string& path,
              const Json& body = nullptr) const {
        http::Request request;
        request.method = method;
        request.url = server_->origin() + path;
        request.headers.set("Authorization", std::string("Bearer ") + kToken);
        // A null body means a request without content, and so without an idempotency key.
        // Otherwise the keys run k-1, k-2 and so on, so two calls with the same body count as
        // separate requests. The counter has no lock, so calls must not run in parallel.
        if (!body.is_null()) {
            request.headers.set("Content-Type", "application/json");
            request.headers.set("Idempotency-Key", "k-" + std::to_string(++keys_));
            request.body = http::Body::FromBytes(body.dump());
        }
        auto response = plain_->RoundTrip(request);
        // The response is tested before its status is read. A status of 300 or more throws with
        // the body as text, so a test that sets up data stops where the setup failed.
        if (!response || response->status >= 300)
            throw std::runtime_error(method + " " + path + " failed: " +
                                     (response ? response->body : response.error().text()));
        // An empty body, as with status 204, gives a null value, because parsing empty text would
        // throw.
        return response->body.empty() ? Json() : Json::parse(response->body);
    }

    // Options of a backup run into `repo` from this tenant.
    CreateOptions createOptions(const std::string& repo, std::ostream& progress,
                                std::string_view started) const {
        CreateOptions o;
        o.RepoDir = repo;
        o.Host = server_->host();
        o.ContextName = "live";
        o.CLIVersion = "test";
        o.Downloads = downloads_;
        // The options keep only the address, so the stream must outlive the run.
        o.Progress = &progress;
        auto at = core::ParseRFC3339Zoned(started).value();
        // Each call returns the same instant, so the times recorded by a run do not depend on how
        // long it took.
        o.Now = [at] { return at; };
        o.Wait = [](const core::Context&, std::chrono::milliseconds) -> core::Status { return {}; };
        return o;
    }

  private:
    // Declared first because members are built in this order and the transports below take it in
    // their initializers. It is also destroyed last, after the client that holds its address.
    core::MapEnv env_;
    std::unique_ptr<tenantsim::Server> server_;
    std::shared_ptr<client::CurlTransport> curl_ = std::make_shared<client::CurlTransport>(env_);
    std::shared_ptr<http::Transport> plain_ = std::make_shared<client::CurlTransport>(env_);
    std::shared_ptr<countingTransport> downloads_ =
        std::make_shared<countingTransport>(std::make_shared<client::CurlTransport>(env_));
    std::unique_ptr<client::Client> api_;
    mutable int keys_ = 0;
};

inline const core::Context& background() {
    static const core::Context ctx = core::Context::Background();
    return ctx;
}

}  // namespace shelvora::backup::testing
