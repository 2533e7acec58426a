#pragma once

#include "cli/command.hpp"
#include "client/client.hpp"
#include "cmd/factory.hpp"

namespace shelvora::cmd {

// The API client of a command run: the resolved host, --verbose/--debug, the factory's
// credential layer and transport. Without a resolved host it is the usage error that says how
// to set a context.
core::Result<client::Client> clientFor(const cli::Command& cmd, const Factory& factory);

// The client for object storage (uploads, backup downloads): the factory's test transport when
// one is set, else a fresh libcurl one. Never the API's chain, so no API credential, retry or
// diagnostic reaches the storage.
std::shared_ptr<http::Transport> plainTransport(const Factory& factory);

}  // namespace shelvora::cmd
