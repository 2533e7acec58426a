#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "apierr/apierr.hpp"
#include "auth/credentials.hpp"
#include "auth/injector.hpp"
#include "auth/sources.hpp"
#include "client/client.hpp"
#include "client/curl_transport.hpp"
#include "client/fixtures.hpp"
#include "core/env.hpp"
#include "pager/list_page.hpp"
#include "tenantsim/server.hpp"
#include "upload/policy.hpp"
#include "upload/uploader.hpp"

namespace shelvora::client::live {

using Json = nlohmann::json;

// What reached the platform transport: the bottom of the chain, just above the socket.
struct Sent {
    std::string method;
    std::string url;
    http::Headers headers;
};

// Passes requests on to the real transport and remembers each one, so a test can count the
// requests a call really sent (or prove that it sent none).
class RecordingTransport final : public http::Transport {
  public:
    explicit RecordingTransport(std::shared_ptr<http::Transport> inner)
        : inner_(std::move(inner)) {}

    core::Result<http::Response> RoundTrip(http::Request& request) override {
        {
            std::lock_guard lock(mu_);
            sent_.push_back({request.method, request.url, request.headers});
        }
        return inner_->RoundTrip(request);
    }

    std::vector<Sent> sent() const {
        std::lock_guard lock(mu_);
        return sent_;
    }

  private:
    std::shared_ptr<http::Transport> inner_;
    mutable std::mutex mu_;
    std::vector<Sent> sent_;
};

// A file in the temporary folder, removed on destruction.
class TempFile {
  public:
    explicit TempFile(std::string_view content = {});
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// The credential the injector stamps on every request.
inline auth::CredentialPtr Bearer(const std::string& token) {
    return std::make_shared<auth::bearerCred>(token);
}

// The API error in an outcome's wrap chain, or a test failure.
inline const apierr::APIError* APIErrorOf(const core::Error& err) {
    const auto* api = core::As<apierr::APIError>(err);
    EXPECT_NE(api, nullptr) << "not an API error: " << err.text();
    return api;
}

// A context that is never cancelled.
inline const core::Context& ctx() {
    static const core::Context background = core::Context::Background();
    return background;
}

// The API client's GET as the pagers and the presign call use it.
inline pager::Getter getter(const Client& c) {
    return [&c](const core::Context& x, std::string_view path, const pager::Values& q) {
        return c.Get(x, path, q);
    };
}

// A presigned policy from `path` through the API client, decoded as the commands do.
inline core::Result<upload::Policy> presign(const Client& c, const std::string& path,
                                            const std::string& filename, const std::string& type) {
    auto body = ReadSuccessBody(
        c.Get(ctx(), path, http::Query{{"filename", {filename}}, {"type", {type}}}));
    if (!body)
        return core::Fail(body.error());
    return upload::DecodePresign(*body);
}

// A tenantsim started in-process on a free loopback port for each test, and API clients that
// reach it through the whole real stack: injector, retries, tracing seam, base transport and
// libcurl. Retry waits are recorded instead of slept.
class LiveTest : public ::testing::Test {
  protected:
    static constexpr const char* kToken = "live-token";
    static constexpr const char* kAdminPassword = "live-admin-password";

    void SetUp() override { start(options()); }
    void TearDown() override {
        closeConnections();
        server_.reset();
    }
    // Our kept-alive connections would hold the service's workers until they time out.
    void closeConnections() {
        recorder_.reset();
        storage_.reset();
        curl_.reset();
    }

    virtual tenantsim::ServerOptions options() const {
        tenantsim::ServerOptions o;
        o.seed = tenantsim::ParseSeedSpec(
                     "publications=40,authorities=12,collections=3,hard-copies=20,users=4,"
                     "tasks=9,assets=5,covers=4,asset-bytes=600")
                     .value();
        o.token = kToken;
        o.adminPassword = kAdminPassword;
        return o;
    }

    void start(tenantsim::ServerOptions o) {
        auto started = tenantsim::Server::Start(std::move(o));
        ASSERT_TRUE(started) << started.error().text();
        server_ = std::move(*started);
    }

    // A client of the tenant's API sending `cred` (none: anonymous) with the given options;
    // BaseURL defaults to the tenant's, Platform to the recording libcurl transport.
    Client api(auth::CredentialPtr cred, Options o = {}) {
        if (o.BaseURL.empty())
            o.BaseURL = server_->baseUrl();
        o.Injector = auth::InjectorLayer(std::make_shared<auth::staticSource>(std::move(cred)));
        if (!o.Platform)
            o.Platform = recorder_;
        o.Env = &env_;
        o.Wait = time_.wait();
        o.RandN = test::FakeTime::maxRandom;
        o.Now = [t = time_.now] { return t; };
        auto made = Client::New(std::move(o));
        EXPECT_TRUE(made) << made.error().text();
        return std::move(*made);
    }
    Client admin() { return api(Bearer(kToken)); }

    // The service's own view: counts, the request log and the stored objects.
    Json simState() const;
    // A request as the admin straight to the service, past the client under test, for setting
    // up records; fails the test unless it succeeds.
    Json adminCall(const std::string& method, const std::string& path, const Json& body = {});
    // Adds a fault rule: a text in the command-line syntax, or an object of settings.
    void addFault(const Json& rule) const;
    void clearFaults() const;

    std::vector<Sent> sent() const { return recorder_->sent(); }

    // Streams the file at `path` to object storage over a plain transport of its own: the
    // uploads never travel through the API chain.
    core::Status uploadFile(const upload::Policy& policy, const std::string& path,
                            std::uint64_t size, const std::string& name) {
        upload::Uploader uploader(*storage_);
        return uploader.Upload(ctx(), policy, upload::OpenFile(path), size, name);
    }

    core::MapEnv env_;
    std::unique_ptr<tenantsim::Server> server_;
    std::shared_ptr<CurlTransport> curl_ = std::make_shared<CurlTransport>(env_);
    std::shared_ptr<RecordingTransport> recorder_ = std::make_shared<RecordingTransport>(curl_);
    std::shared_ptr<CurlTransport> storage_ = std::make_shared<CurlTransport>(env_);
    test::FakeTime time_;
    int setupKeys_ = 0;
};

}  // namespace shelvora::client::live
