#pragma once

#include <functional>
#include <memory>

#include "auth/login.hpp"
#include "auth/token_store.hpp"
#include "cli/flags.hpp"
#include "client/chain.hpp"
#include "config/config.hpp"
#include "core/env.hpp"
#include "core/io.hpp"
#include "core/time.hpp"
#include "http/message.hpp"

namespace shelvora::cmd {

// The root's persistent flags.
struct GlobalOptions {
    cli::Given<std::string> output;  // -o/--output
    bool verbose = false;
    bool debug = false;
    cli::Given<std::string> jq;  // --jq
};

// Everything a command reaches outside itself. The process entry builds one from the real
// process; tests build one from string streams, a map environment and a temporary folder.
struct Factory {
    core::IOStreams io;
    const core::Env& env;
    // Whether standard input is an interactive terminal; replaceable so confirmations can be
    // tested without a terminal.
    std::function<bool()> stdinIsTerminal;
    // Only the real process turns SIGINT/SIGTERM into cancellation.
    bool captureSignals = false;
    // Builds the credential layer of the API client for this run's configuration. Empty: the
    // environment's credentials, else the context's keychain record.
    std::function<core::Result<client::TransportWrapper>(const config::Resolved&)> credentialLayer;
    // The transport under the API client's chain; null means libcurl. Tests put a stub here.
    std::shared_ptr<http::Transport> apiTransport;
    // Where the root binds the global flags; the parser fills it for each run, commands read it.
    std::shared_ptr<GlobalOptions> globals = std::make_shared<GlobalOptions>();
    // The contexts' credential records; null means the desktop keychain.
    std::shared_ptr<const auth::TokenStore> tokenStore{};
    // Opens the login's authorization page; empty means $BROWSER, else xdg-open.
    auth::BrowserOpener browserOpener{};
    // Reads a password without echo; empty means the terminal behind standard input.
    std::function<core::Result<std::string>(const core::Context&)> passwordReader{};
    // The transport under every call to the authorization server; null means libcurl.
    std::shared_ptr<http::Transport> oauthTransport{};
    // The wall clock; empty means the system's.
    std::function<core::SystemTime()> clock{};

    config::Store configStore() const { return config::Store(env); }
    std::shared_ptr<const auth::TokenStore> tokens() const;
    // Shows `prompt` once the terminal no longer echoes, then reads the password.
    core::Result<std::string> readPassword(const core::Context& ctx,
                                           const std::function<void()>& prompt) const;
    core::SystemTime now() const;
};

}  // namespace shelvora::cmd
