#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace shelvora::client::live {

// The built tenantsim executable running as a process of its own, for measurements of this
// process that the service's own memory must not blur. Stopped on destruction.
class TenantsimProcess {
  public:
    // Starts it on a free loopback port and waits until it is listening; `facts()` is empty
    // when that failed.
    explicit TenantsimProcess(const std::vector<std::string>& args);
    ~TenantsimProcess();
    TenantsimProcess(const TenantsimProcess&) = delete;
    TenantsimProcess& operator=(const TenantsimProcess&) = delete;

    // What it printed at start: base_url, port, token, admin credentials.
    const nlohmann::json& facts() const { return facts_; }
    // GET of one of its routes with the admin token; the parsed answer.
    nlohmann::json adminGet(const std::string& path) const;

  private:
    pid_t pid_ = -1;
    std::string dir_;
    nlohmann::json facts_;
};

}  // namespace shelvora::client::live
