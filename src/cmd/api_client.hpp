#pragma once

#include <memory>
#include <ostream>

#include "cli/command.hpp"
#include "client/client.hpp"
#include "cmd/factory.hpp"
#include "oauth/http_client.hpp"

namespace shelvora::cmd {

// The API client of a command run: the resolved host, --verbose/--debug, the factory's
// credential layer and transport. Without a resolved host it is the usage error that says how
// to set a context.
core::Result<client::Client> clientFor(const cli::Command& cmd, const Factory& factory);

// The client for object storage (uploads, backup downloads): the factory's test transport when
// one is set, else a fresh libcurl one. Never the API's chain, so no API credential, retry or
// diagnostic reaches the storage.
std::shared_ptr<http::Transport> plainTransport(const Factory& factory);
// The same for a configuration other than the run's own (a login checks the context it just
// stored before the configuration says so); `noRetry` switches retries off.
core::Result<client::Client> clientForContext(const cli::Command& cmd, const Factory& factory,
                                              const config::Resolved& resolved, bool noRetry);

// The client of every call to the authorization server; under --debug its answers are printed,
// redacted, to `out`.
std::shared_ptr<const oauth::HTTPClient> oauthClientFor(const Factory& factory, bool debug,
                                                        std::ostream& out);

}  // namespace shelvora::cmd
