#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "client/client.hpp"

namespace shelvora::client {

// The API base URL of a configured host: a bare host name gets "https://" and "/api/v3"; a
// host written with its scheme is taken as the full base. Anything but an http(s) URL with a
// host and without credentials is a usage error.
core::Result<std::string> baseURL(std::string_view host);
// "https://" + host for links into the web app; "" (no links) for an empty host or one written
// with a scheme.
std::string webBase(std::string_view host);
// The URL without its "scheme://", for link labels.
std::string schemeless(std::string_view url);

// What a command supplies besides the resolved host.
struct ClientSettings {
    std::string version;                        // the build-time version, for the user agent
    TransportWrapper injector;                  // the credential layer; none sends no credentials
    std::ostream* debugOut = nullptr;           // the command's standard error
    std::shared_ptr<http::Transport> platform;  // default: libcurl over `env`
    const core::Env* env = nullptr;
};

// The client of a resolved host: user agent "shelvora/<version>", diagnostics as asked,
// retries off with `noRetry`.
core::Result<Client> clientForResolved(std::string_view host, bool verbose, bool debug,
                                       bool noRetry, const ClientSettings& settings);
// The client of a command run; `host` is the resolved host, nullopt when nothing resolved.
// Without a host it fails with the usage error that says how to set a context.
core::Result<Client> clientFor(std::optional<std::string_view> host, bool verbose, bool debug,
                               const ClientSettings& settings);

}  // namespace shelvora::client
