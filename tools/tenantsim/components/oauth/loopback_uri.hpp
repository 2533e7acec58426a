#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shelvora::tenantsim {

// A redirect URI of a native client on the loopback interface (http, an IP literal host).
struct LoopbackUri {
    std::string host;          // "127.0.0.1" or "[::1]"
    std::optional<int> port;   // absent when the URI names none
    std::string pathAndQuery;  // everything from the first '/' on
};

// nullopt unless `uri` is http://127.0.0.1 or http://[::1] with an optional port and a path,
// without user information or fragment.
std::optional<LoopbackUri> ParseLoopbackUri(std::string_view uri);

// Loopback redirects match whatever port the client's listener got, so the port is ignored.
bool SameLoopbackRedirect(const LoopbackUri& registered, const LoopbackUri& requested);

}  // namespace shelvora::tenantsim
