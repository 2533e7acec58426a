#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "oauth/endpoints.hpp"
#include "oauth/http_client.hpp"
#include "support/stub_transport.hpp"

namespace shelvora::oauth::testing {

using Json = nlohmann::json;
using namespace std::chrono_literals;

inline const core::Context& ctx() {
    static const core::Context background = core::Context::Background();
    return background;
}

// The endpoints of an authorization server at `issuer` laid out as tenants lay theirs out.
inline Endpoints endpointsAt(const std::string& issuer) {
    return Endpoints{issuer,
                     issuer + "/oauth/authorize",
                     issuer + "/oauth/token",
                     issuer + "/oauth/register",
                     issuer + "/oauth/revoke",
                     issuer + "/api/v3",
                     true};
}

// An HTTP client over the stub transport, with the discovery cache emptied for each test.
class StubbedServer : public ::testing::Test {
  protected:
    void SetUp() override { detail::clearDiscoveryCache(); }

    std::shared_ptr<testsupport::StubTransport> stub_ =
        std::make_shared<testsupport::StubTransport>();
    HTTPClient httpc_{stub_, 60s};
};

}  // namespace shelvora::oauth::testing
