#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "client/curl_transport.hpp"
#include "oauth/endpoints.hpp"
#include "resource_fixture.hpp"
#include "support/form.hpp"
#include "support/memory_token_store.hpp"
#include "support/stub_transport.hpp"

namespace shelvora::testing {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// The commands of logging in and out against a tenant scripted on one stub transport (its API
// and its authorization server at https://alpha.example), a keychain in memory, a browser that
// comes straight back to the loopback server with a code, and a fixed clock.
class AuthCmdTest : public ::testing::Test {
  protected:
    static constexpr const char* kIssuer = "https://alpha.example";
    static constexpr core::SystemTime kNow = core::SystemTime{} + 480000h;  // 2024-10-04 00:00Z

    AuthCmdTest() {
        oauth::detail::clearDiscoveryCache();
        harness.transport = stub;
        harness.oauthTransport = stub;
        harness.tokenStore = store;
        harness.clock = [] { return kNow; };
        harness.browserOpener = [this](const std::string& url) { return visit(url); };
    }

    RunResult run(const std::vector<std::string>& args, const RunOptions& options = {}) {
        return harness.run(args, options);
    }

    // Metadata of the issuer (which announces iss), no protected-resource document.
    void serveMetadata(const std::string& iss = kIssuer) {
        stub->on("GET", "/.well-known/oauth-authorization-server")
            .reply(200, Json({{"issuer", iss},
                              {"authorization_endpoint", iss + "/oauth/authorize"},
                              {"token_endpoint", iss + "/oauth/token"},
                              {"registration_endpoint", iss + "/oauth/register"},
                              {"revocation_endpoint", iss + "/oauth/revoke"},
                              {"authorization_response_iss_parameter_supported", true}})
                            .dump());
        stub->on("GET", "/.well-known/oauth-protected-resource/api/v3").reply(404);
    }

    // A whole authorization server for one login: metadata, registration, the code exchange.
    void serveLogin(const std::string& tokenAnswer =
                        R"({"access_token":"at-1","refresh_token":"rt-1","expires_in":3600})",
                    const std::string& issuer = kIssuer) {
        serveMetadata(issuer);
        stub->on("POST", "/oauth/register").reply(201, R"({"client_id":"cli-1"})");
        stub->on("POST", "/oauth/token").reply(200, tokenAnswer);
    }

    void configure(const std::string& yaml) { harness.writeConfig(yaml); }

    // A context alpha at alpha.example, current, logged in with OAuth until `expiry`.
    void loggedInAlpha(const std::string& expiry = "2024-10-04T01:00:00Z") {
        configure(
            "version: 1\ncurrent-context: alpha\ncontexts:\n    alpha:\n        host: "
            "alpha.example\n        auth-method: oauth\n");
        store->put("alpha", auth::TokenBlob{.V = 1,
                                            .AccessToken = "at-0",
                                            .RefreshToken = "rt-0",
                                            .Expiry = expiry,
                                            .Issuer = kIssuer,
                                            .ClientID = "cli-0"});
    }

    std::vector<testsupport::RecordedRequest> requestsTo(const std::string& path) const {
        std::vector<testsupport::RecordedRequest> found;
        for (auto& r : stub->requests())
            if (r.url.find(path) != std::string::npos)
                found.push_back(r);
        return found;
    }

    CommandHarness harness;
    std::shared_ptr<testsupport::StubTransport> stub =
        std::make_shared<testsupport::StubTransport>();
    std::shared_ptr<testsupport::MemoryTokenStore> store =
        std::make_shared<testsupport::MemoryTokenStore>();
    http::Response callbackPage;
    http::Query callbackExtra;  // replaces the code and iss the browser brings back
    std::string callbackIssuer = kIssuer;

  private:
    core::Status visit(const std::string& url) {
        auto request = testsupport::FormValues(url.substr(url.find('?') + 1));
        http::Query back = callbackExtra.empty()
                               ? http::Query{{"code", {"the-code"}}, {"iss", {callbackIssuer}}}
                               : callbackExtra;
        back["state"] = request["state"];
        http::Request get{.url = testsupport::FormValue(request, "redirect_uri") + "?" +
                                 http::EncodeQuery(back)};
        auto page = curl_.RoundTrip(get);
        if (!page)
            return core::Fail(page.error());
        callbackPage = *page;
        return {};
    }

    core::MapEnv curlEnv_;
    client::CurlTransport curl_{curlEnv_};
};

}  // namespace shelvora::testing
