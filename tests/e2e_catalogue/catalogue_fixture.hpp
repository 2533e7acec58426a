#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e/process.hpp"
#include "support/tenantsim_process.hpp"

namespace shelvora::testing {

// The built CLI as a user runs it: a fresh home whose one context points at a tenantsim of its
// own, and the tenant's token in SHELVORA_TOKEN.
using testsupport::TenantsimProcess;

class CatalogueE2E : public ::testing::Test {
  protected:
    static constexpr const char* kSeed =
        "publications=1200,authorities=20,collections=4,hard-copies=20,users=3,tasks=4,assets=4,"
        "covers=4,asset-bytes=600";

    void SetUp() override { startService(); }

    // A fresh service (replacing the one running) with the context pointing at it. Over HTTPS
    // the context names the bare host, as for a hosted tenant.
    void startService(bool tls = false) {
        sim_.reset();
        sim_ = std::make_unique<TenantsimProcess>(std::vector<std::string>{"--seed", kSeed}, tls);
        auto set = RunProcess(
            ShelvoraBinary(),
            {"context", "set", "sim", "--host", tls ? sim_->host() : sim_->baseUrl()}, home_.env());
        ASSERT_EQ(set.exitCode, 0) << set.err;
    }

    std::map<std::string, std::string> env() const {
        auto env = home_.env();
        env["SHELVORA_TOKEN"] = sim_->token();
        if (!sim_->caFile().empty())
            env["SSL_CERT_FILE"] = sim_->caFile();
        return env;
    }

    ProcessResult shelvora(const std::vector<std::string>& args,
                           const std::string& stdinText = "") {
        return RunProcess(ShelvoraBinary(), args, env(), stdinText);
    }

    // The API requests this test made so far (the service starts with an empty log), oldest
    // first.
    nlohmann::json requests() const { return sim_->requests(); }

    TempHome home_;
    std::unique_ptr<TenantsimProcess> sim_;
};

}  // namespace shelvora::testing
