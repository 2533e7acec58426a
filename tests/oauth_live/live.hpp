#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "auth/login.hpp"
#include "client/client.hpp"
#include "client/curl_transport.hpp"
#include "support/memory_token_store.hpp"
#include "tenantsim/server.hpp"

namespace shelvora::oauth::live {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// The browser's side of a login, without a browser: it follows the authorization page's
// redirect to the loopback server (approving or denying on a consent page first) and keeps
// the page the loopback server showed.
class HeadlessBrowser {
  public:
    explicit HeadlessBrowser(const core::Env& env) : curl_(env) {}

    bool deny = false;
    http::Response finalPage;

    auth::BrowserOpener opener() {
        return [this](const std::string& url) { return visit(url); };
    }

  private:
    core::Status visit(const std::string& url);
    core::Result<http::Response> send(http::Request request) { return curl_.RoundTrip(request); }

    client::CurlTransport curl_;
};

// A tenantsim over HTTPS with its own private CA, the client trusting it through
// SSL_CERT_FILE, an in-memory keychain, and the discovery cache emptied.
class OAuthLive : public ::testing::Test {
  protected:
    static constexpr const char* kContext = "live";

    void TearDown() override;
    void start(const std::function<void(tenantsim::ServerOptions&)>& adjust = {});

    std::string issuer() const { return "https://" + server_->host(); }
    core::Result<auth::LoginResult> login(bool debug = false);
    // The API client of a command for the context: credentials from the keychain record,
    // renewed through the refresher.
    client::Client api();
    // What the service saw, as its admin route tells.
    Json simState() const;
    int requestsTo(const std::string& method, const std::string& path) const;

    std::filesystem::path dir_;
    std::unique_ptr<tenantsim::Server> server_;
    core::MapEnv env_;
    std::shared_ptr<testsupport::MemoryTokenStore> store_ =
        std::make_shared<testsupport::MemoryTokenStore>();
    std::unique_ptr<HeadlessBrowser> browser_;
    std::ostringstream out_;
};

}  // namespace shelvora::oauth::live
