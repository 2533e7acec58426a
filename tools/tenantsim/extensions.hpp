#pragma once

#include <functional>
#include <memory>

#include <httplib.h>

#include "core/result.hpp"
#include "tenantsim/auth.hpp"
#include "tenantsim/server.hpp"

namespace shelvora::tenantsim {

// The authorization server, fault injection and trace sink, built as a separate library and
// reached only through this seam.
class Extensions {
  public:
    virtual ~Extensions() = default;
    virtual void registerRoutes(httplib::Server& server,
                                const std::function<bool(const httplib::Request&)>& isAdmin) = 0;
    // True when a fault rule answered the request.
    virtual bool intercept(const httplib::Request& req, httplib::Response& res) = 0;
    virtual TokenVerifier tokenVerifier() = 0;
};

struct ExtensionHooks {
    std::function<std::string(const httplib::Request&)> origin;
    // The user the authorization server logs in when it approves: the admin.
    std::function<Caller()> approvingUser;
};

// Nothing when this build has no components; an error for options that need them then.
core::Result<std::unique_ptr<Extensions>> MakeExtensions(const ServerOptions& options,
                                                         ExtensionHooks hooks);

}  // namespace shelvora::tenantsim
