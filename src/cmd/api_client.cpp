/*
 * Assembles the HTTP clients that commands talk through. The two API builders share one path:
 * optionsFor fills the common settings, addCredentials sets the injector, and the client library
 * makes the client from a host and those options. Object storage and the authorization server get
 * clients of their own, outside that path. A transport or credential layer set on the factory
 * replaces the default one.
 */
#include "cmd/api_client.hpp"

#include <optional>

#include "auth/injector.hpp"
#include "auth/oauth_http.hpp"
#include "auth/oauth_refresher.hpp"
#include "auth/sources.hpp"
#include "client/curl_transport.hpp"
#include "client/hosts.hpp"
#include "cmd/build_info.hpp"
#include "cmd/run_context.hpp"

namespace shelvora::cmd {

namespace {

// Renews the tokens of an OAuth context at its issuer; built for every client, used only when
// a token is about to expire or was refused.
std::shared_ptr<const auth::TokenRefresher> refresherFor(const Factory& factory) {
    if (!factory.oauthTransport)
        return auth::NewOAuthRefresher(factory.env);
    // The lambda keeps its own copy of the transport, not a reference to the factory, and builds a
    // client with debug output off each time it is called.
    return std::make_shared<const auth::oauthRefresher>([transport = factory.oauthTransport] {
        return auth::OAuthHTTPClient(/*debug=*/false, nullptr, transport);
    });
}

// The credentials of a run: environment credentials first, then the context's keychain record.
client::TransportWrapper keychainCredentialLayer(const config::Resolved& resolved,
                                                 const Factory& factory) {
    auto source = auth::SourceFor(resolved, factory.tokens(), factory.env, refresherFor(factory));
    return auth::InjectorLayer(std::move(source), factory.clock);
}

// The options every API client of a run shares; the caller adds the credentials.
client::Options optionsFor(const cli::Command& cmd, const Factory& factory) {
    // DebugOut and Env are borrowed addresses, so the command and the factory must outlive
    // whatever uses these options.
    client::Options options;
    options.UserAgent = client::UserAgent(compiledBuildSettings().version);
    options.Verbose = factory.globals->verbose;
    options.Debug = factory.globals->debug;
    options.DebugOut = &cmd.err();
    options.Platform = factory.apiTransport;
    options.Env = &factory.env;
    return options;
}

// A credential layer from the factory replaces the keychain layer entirely; the two are not
// combined. If that layer fails, its error is returned and Injector stays unset.
core::Status addCredentials(client::Options& options, const config::Resolved& resolved,
                            const Factory& factory) {
    if (!factory.credentialLayer) {
        options.Injector = keychainCredentialLayer(resolved, factory);
        return {};
    }
    auto layer = factory.credentialLayer(resolved);
    if (!layer)
        return core::Fail(layer.error());
    options.Injector = std::move(*layer);
    return {};
}

}  // namespace

core::Result<client::Client> clientFor(const cli::Command& cmd, const Factory& factory) {
    const config::Resolved* resolved = resolvedOf(cmd);
    // Stays empty when no configuration was resolved, which differs from a resolved configuration
    // whose host is an empty string.
    std::optional<std::string_view> host;
    if (resolved != nullptr)
        host = resolved->Host;

    auto options = optionsFor(cmd, factory);
    // Credentials are skipped without a host, so a credential error cannot hide what
    // client::clientFor reports about the missing host.
    if (resolved != nullptr && !resolved->Host.empty()) {
        if (auto added = addCredentials(options, *resolved, factory); !added)
            return core::Fail(added.error());
    }
    return client::clientFor(host, std::move(options));
}

std::shared_ptr<http::Transport> plainTransport(const Factory& factory) {
    if (factory.apiTransport)
        return factory.apiTransport;
    return std::make_shared<client::CurlTransport>(factory.env);
}

// Unlike clientFor, adds credentials without looking at the host first, so the caller must pass a
// configuration that has one.
core::Result<client::Client> clientForContext(const cli::Command& cmd, const Factory& factory,
                                              const config::Resolved& resolved, bool noRetry) {
    auto options = optionsFor(cmd, factory);
    if (noRetry)
        options.MaxRetries = client::kNoRetries;
    if (auto added = addCredentials(options, resolved, factory); !added)
        return core::Fail(added.error());
    return client::clientForResolved(resolved.Host, std::move(options));
}

std::shared_ptr<const oauth::HTTPClient> oauthClientFor(const Factory& factory, bool debug,
                                                        std::ostream& out) {
    // The stream is handed over by address, so `out` must live as long as the returned client may
    // print.
    if (factory.oauthTransport)
        return std::make_shared<const oauth::HTTPClient>(
            auth::OAuthHTTPClient(debug, &out, factory.oauthTransport));
    return std::make_shared<const oauth::HTTPClient>(
        auth::OAuthHTTPClient(debug, &out, factory.env));
}

}  // namespace shelvora::cmd
