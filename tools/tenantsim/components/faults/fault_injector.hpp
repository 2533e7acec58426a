#pragma once

#include <httplib.h>

#include <functional>
#include <memory>
#include <string_view>

#include "core/result.hpp"

namespace shelvora::tenantsim {

// Test-support faults: rules that delay requests, answer them with an injected status, cut
// the connection or send a body shorter than its Content-Length. Requests under /_sim/ are
// never touched, so a rule can always be listed and cleared again. Thread-safe.
class FaultInjector {
  public:
    FaultInjector();

    // The command-line form (see the components README); the rule is appended.
    core::Status addRuleSpec(std::string_view spec);

    // /_sim/faults: GET lists, POST adds (JSON), DELETE clears; DELETE /_sim/faults/{id}
    // removes one rule. Only requests `isAdmin` accepts get through.
    void registerRoutes(httplib::Server& server,
                        const std::function<bool(const httplib::Request&)>& isAdmin);

    // Called for every request first; true when a rule answered it (or cut it off).
    bool intercept(const httplib::Request& req, httplib::Response& res);

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace shelvora::tenantsim
