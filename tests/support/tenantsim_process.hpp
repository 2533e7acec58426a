#pragma once

#include <httplib.h>
#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace shelvora::testsupport {

// The built tenantsim running as a process of its own on a free loopback port, for suites that
// run the CLI against it or must keep the service's memory out of their own. Stopped on
// destruction.
class TenantsimProcess {
  public:
    // Starts it with `args` (seed, token, ...) and waits until it listens; throws
    // std::runtime_error when it does not start. With `tls` it serves HTTPS under a private CA
    // made in its scratch folder.
    explicit TenantsimProcess(const std::vector<std::string>& args, bool tls = false);
    ~TenantsimProcess();
    TenantsimProcess(const TenantsimProcess&) = delete;
    TenantsimProcess& operator=(const TenantsimProcess&) = delete;

    const std::string& host() const { return host_; }
    const std::string& caFile() const { return caFile_; }  // empty without TLS
    const std::string& origin() const { return origin_; }
    const std::string& baseUrl() const { return baseUrl_; }
    const std::string& token() const { return token_; }

    // A client for the service's own routes (trusting its CA); requests carry auth().
    httplib::Client client() const;
    httplib::Headers auth() const { return {{"Authorization", "Bearer " + token_}}; }
    // The API's answer to a GET of a path under /api/v3, as received.
    httplib::Result apiGet(const std::string& path) const;
    // GET /_sim/state, decoded.
    nlohmann::json state() const;
    // The requests answered so far, oldest first.
    nlohmann::json requests() const { return state()["requests"]; }
    void addFault(const std::string& spec) const;

  private:
    void stop();

    pid_t pid_ = -1;
    std::string dir_;
    std::string host_;
    std::string caFile_;
    std::string origin_;
    std::string baseUrl_;
    std::string token_;
};

}  // namespace shelvora::testsupport
