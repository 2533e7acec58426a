#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include <httplib.h>

#include "tenantsim/tenant.hpp"

namespace shelvora::tenantsim {

// The last requests the service answered, so tests can check what a client sent. Credentials
// are kept only as their scheme and secret members of JSON bodies are hidden: the log is
// readable over HTTP.
class RequestLog {
  public:
    void record(const httplib::Request& req, const httplib::Response& res);
    Json recent() const;
    uint64_t total() const;
    void clear();

  private:
    static constexpr std::size_t kKept = 200;
    mutable std::mutex mu_;
    std::deque<Json> entries_;
    uint64_t total_ = 0;
};

// GET /_sim/state and POST /_sim/reset, for the admin credential only.
void AddSimRoutes(httplib::Server& server, Tenant& tenant, RequestLog& log,
                  const std::function<bool(const httplib::Request&)>& isAdmin);

}  // namespace shelvora::tenantsim
