#include "cmd/api_client.hpp"

#include <optional>

#include "auth/injector.hpp"
#include "auth/keyring_store.hpp"
#include "auth/sources.hpp"
#include "client/hosts.hpp"
#include "cmd/build_info.hpp"
#include "cmd/run_context.hpp"

namespace shelvora::cmd {

namespace {

// The credentials of a run: environment credentials first, then the context's keychain record.
client::TransportWrapper keychainCredentialLayer(const config::Resolved& resolved,
                                                 const core::Env& env) {
    auto source = auth::SourceFor(resolved, std::make_shared<auth::keyringStore>(), env);
    return auth::InjectorLayer(std::move(source));
}

}  // namespace

core::Result<client::Client> clientFor(const cli::Command& cmd, const Factory& factory) {
    const config::Resolved* resolved = resolvedOf(cmd);
    std::optional<std::string_view> host;
    if (resolved != nullptr)
        host = resolved->Host;

    client::Options options;
    options.UserAgent = client::UserAgent(compiledBuildSettings().version);
    options.Verbose = factory.globals->verbose;
    options.Debug = factory.globals->debug;
    options.DebugOut = &cmd.err();
    options.Platform = factory.apiTransport;
    options.Env = &factory.env;
    if (resolved != nullptr && !resolved->Host.empty()) {
        if (factory.credentialLayer) {
            auto layer = factory.credentialLayer(*resolved);
            if (!layer)
                return core::Fail(layer.error());
            options.Injector = std::move(*layer);
        } else {
            options.Injector = keychainCredentialLayer(*resolved, factory.env);
        }
    }
    return client::clientFor(host, std::move(options));
}

}  // namespace shelvora::cmd
