/*
 * Shared fixture for tests that talk to an authorization server without a network. The HTTP client
 * sends through the stub transport, so a test scripts answers on the stub, hands the client and
 * the store to the code under test, and afterwards reads the recorded requests and the stored
 * records. Nothing is scripted until a test asks for it.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "oauth/endpoints.hpp"
#include "oauth/http_client.hpp"
#include "support/memory_token_store.hpp"
#include "support/stub_transport.hpp"

namespace shelvora::auth::testing {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// An authorization server scripted on the stub transport, at `issuer`, with a fresh discovery
// cache for each test.
class StubbedAuthorizationServer : public ::testing::Test {
  protected:
    static constexpr const char* kIssuer = "https://tenant.example";

    // The cache lives outside the fixture, so metadata found in one test could otherwise answer
    // the next. A derived SetUp must call this one.
    void SetUp() override { oauth::detail::clearDiscoveryCache(); }

    // Metadata naming every endpoint, no protected-resource document.
    void serveMetadata(bool issParam = true) {
        const std::string iss = kIssuer;
        stub_->on("GET", "/.well-known/oauth-authorization-server")
            .reply(200, Json({{"issuer", iss},
                              {"authorization_endpoint", iss + "/oauth/authorize"},
                              {"token_endpoint", iss + "/oauth/token"},
                              {"registration_endpoint", iss + "/oauth/register"},
                              {"revocation_endpoint", iss + "/oauth/revoke"},
                              {"authorization_response_iss_parameter_supported", issParam}})
                            .dump());
        stub_->on("GET", "/.well-known/oauth-protected-resource/api/v3").reply(404);
    }

    // Must be declared before httpc_, whose initializer takes this pointer; members are
    // initialized in order of declaration.
    std::shared_ptr<testsupport::StubTransport> stub_ =
        std::make_shared<testsupport::StubTransport>();
    std::shared_ptr<const oauth::HTTPClient> httpc_ =
        std::make_shared<const oauth::HTTPClient>(stub_, 60s);
    std::shared_ptr<testsupport::MemoryTokenStore> store_ =
        std::make_shared<testsupport::MemoryTokenStore>();
    core::Context ctx_ = core::Context::Background();
};

}  // namespace shelvora::auth::testing
