/*
 * Builds the optional components behind the Extensions interface, or stands in for them when they
 * are compiled out. With TENANTSIM_WITH_COMPONENTS set, MakeExtensions creates a Components
 * object, which owns the authorization server, fault injector and trace sink, and loads the fault
 * rules before handing it over. Without it, MakeExtensions succeeds with a null pointer unless
 * faults were asked for, so callers must test the pointer before use.
 */
#include "tenantsim/extensions.hpp"

#ifdef TENANTSIM_WITH_COMPONENTS
#include "components/faults/fault_injector.hpp"
#include "components/oauth/authorization_server.hpp"
#include "components/traces/trace_sink.hpp"
#endif

namespace shelvora::tenantsim {

#ifdef TENANTSIM_WITH_COMPONENTS
namespace {

AuthorizationServer::Options authorizationOptions(const ServerOptions& options,
                                                  ExtensionHooks hooks) {
    AuthorizationServer::Options o;
    o.tokenTtl = options.tokenTtl;
    o.grantedScope = options.grantedScope;
    o.consent = options.consent;
    // The hook is called each time a user is needed, not once here, so a later change of that user
    // is picked up. The numeric id becomes text for Principal, and tokenVerifier turns it back.
    o.approvingUser = [approving = std::move(hooks.approvingUser)] {
        Caller c = approving();
        return Principal{std::to_string(c.userId), c.email, c.role, c.scopes};
    };
    o.origin = std::move(hooks.origin);
    using Iss = AuthorizationServer::Options::CallbackIss;
    // Any text other than "omit" or "foreign" selects Send.
    o.callbackIss = options.callbackIss == "omit"      ? Iss::Omit
                    : options.callbackIss == "foreign" ? Iss::Foreign
                                                       : Iss::Send;
    // The option is phrased as a negative, so it is inverted here.
    o.advertiseIss = !options.noIssSupport;
    o.registrationUpgradeUrl = options.registrationUpgradeUrl;
    o.omitGrantedScope = options.omitGrantedScope;
    o.withoutMetadata = options.noMetadata;
    return o;
}

class Components final : public Extensions {
  public:
    Components(const ServerOptions& options, ExtensionHooks hooks)
        : oauth_(authorizationOptions(options, std::move(hooks))) {}

    // Not part of Extensions: MakeExtensions calls it while it still holds the concrete type.
    core::Status addFault(std::string_view spec) { return faults_.addRuleSpec(spec); }

    void registerRoutes(httplib::Server& server,
                        const std::function<bool(const httplib::Request&)>& isAdmin) override {
        oauth_.registerRoutes(server);
        faults_.registerRoutes(server, isAdmin);
        traces_.registerRoutes(server, isAdmin);
    }

    bool intercept(const httplib::Request& req, httplib::Response& res) override {
        return faults_.intercept(req, res);
    }

    TokenVerifier tokenVerifier() override {
        // The verifier captures this, so it must not be used after the Components object is gone.
        // caller is written only when the result is Valid; on the other results it keeps its old
        // content.
        return [this](std::string_view token, Caller& caller) {
            TokenCheck check = oauth_.checkAccessToken(token);
            if (check.verdict != TokenVerdict::Valid)
                return check.verdict == TokenVerdict::Expired ? TokenState::Expired
                                                              : TokenState::Unknown;
            // An id that does not parse as an integer makes the token Unknown, since Caller needs
            // a number.
            auto id = ParseInt(check.principal.userId);
            if (!id)
                return TokenState::Unknown;
            caller = Caller{*id, check.principal.email, check.principal.role,
                            check.principal.scopes, false};
            return TokenState::Valid;
        };
    }

  private:
    AuthorizationServer oauth_;
    FaultInjector faults_;
    TraceSink traces_;
};

}  // namespace

core::Result<std::unique_ptr<Extensions>> MakeExtensions(const ServerOptions& options,
                                                         ExtensionHooks hooks) {
    auto components = std::make_unique<Components>(options, std::move(hooks));
    // Rules are added in the order given, and the first invalid one ends the start-up with an
    // error that quotes it; the half-configured components are destroyed on return.
    for (const auto& spec : options.faults)
        if (auto added = components->addFault(spec); !added)
            return core::Fail(core::Wrap("invalid --fault \"" + spec + "\"", added.error()));
    // Converts to the interface type explicitly, so that the Result is built from the pointer type
    // it holds.
    return std::unique_ptr<Extensions>(std::move(components));
}
#else
core::Result<std::unique_ptr<Extensions>> MakeExtensions(const ServerOptions& options,
                                                         ExtensionHooks) {
    if (!options.faults.empty())
        return core::Fail("--fault needs the fault-injection component, which this build lacks");
    // A null pointer here is a success, meaning that there are no extensions, and not an error.
    return std::unique_ptr<Extensions>();
}
#endif

}  // namespace shelvora::tenantsim
