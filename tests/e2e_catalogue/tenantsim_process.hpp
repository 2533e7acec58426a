#pragma once

#include <httplib.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/process.hpp"

namespace shelvora::testing {

// The built tenantsim, running as its own process on a free loopback port until destroyed.
class TenantsimProcess {
  public:
    // With tls, it serves HTTPS with a private CA made in the scratch folder. `extraArgs` are
    // further command-line switches (token lifetime, authorization-server variants).
    TenantsimProcess(const std::string& seed, const std::filesystem::path& scratch, bool tls,
                     const std::vector<std::string>& extraArgs = {});

    const std::string& host() const { return host_; }
    const std::string& caFile() const { return caFile_; }
    const std::string& origin() const { return origin_; }
    const std::string& baseUrl() const { return baseUrl_; }
    const std::string& token() const { return token_; }

    // A client for the service's own routes, carrying the admin token.
    httplib::Client client() const;
    httplib::Headers auth() const { return {{"Authorization", "Bearer " + token_}}; }
    // The API's answer to a GET of a path under the base URL, as received.
    httplib::Result apiGet(const std::string& path) const;
    // GET /_sim/state, decoded.
    nlohmann::json state() const;
    // The requests answered so far, oldest first.
    nlohmann::json requests() const { return state()["requests"]; }
    void addFault(const std::string& spec) const;

  private:
    std::unique_ptr<ChildProcess> process_;
    std::string host_;
    std::string caFile_;
    std::string origin_;
    std::string baseUrl_;
    std::string token_;
};

}  // namespace shelvora::testing
