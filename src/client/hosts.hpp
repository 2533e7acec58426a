#pragma once

#include <optional>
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

// "shelvora/<version>": the user agent of a build with that version.
std::string UserAgent(std::string_view version);

// The client of a resolved host: `options` with the host's base URL.
core::Result<Client> clientForResolved(std::string_view host, Options options);
// The client of a command run; `host` is the resolved host, nullopt when nothing resolved.
// Without a host it fails with the usage error that says how to set a context.
core::Result<Client> clientFor(std::optional<std::string_view> host, Options options);

}  // namespace shelvora::client
