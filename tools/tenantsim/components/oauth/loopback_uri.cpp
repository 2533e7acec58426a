/*
 * Breaks an http redirect URI into host, optional port and the rest, and accepts it only for two
 * loopback literals. ParseLoopbackUri peels views off the front of the input, so each step relies
 * on the checks before it. SameLoopbackRedirect then compares two parsed results by host and by
 * path with query, both as exact text.
 */
#include "components/oauth/loopback_uri.hpp"

#include <algorithm>
#include <cctype>

namespace shelvora::tenantsim {
namespace {

std::optional<int> ParsePort(std::string_view text) {
    // The five-digit cap keeps std::stoi from throwing out_of_range: the largest text let through
    // is 99999, which the range check then turns away.
    if (text.empty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int port = std::stoi(std::string(text));
    if (port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

}  // namespace

std::optional<LoopbackUri> ParseLoopbackUri(std::string_view uri) {
    constexpr std::string_view kScheme = "http://";
    if (!uri.starts_with(kScheme) || uri.find('#') != std::string_view::npos)
        return std::nullopt;
    uri.remove_prefix(kScheme.size());
    const std::size_t authorityEnd = uri.find_first_of("/?");
    const std::string_view authority = uri.substr(0, authorityEnd);
    const std::string_view rest =
        authorityEnd == std::string_view::npos ? std::string_view{} : uri.substr(authorityEnd);
    if (!rest.starts_with('/'))
        return std::nullopt;
    if (authority.find('@') != std::string_view::npos)
        return std::nullopt;

    LoopbackUri parsed;
    std::string_view portText;
    bool hasPort = false;
    // A bracketed host has colons of its own, so the port is looked for only after the ']':
    // [::1]:8080 gives host [::1] and port text 8080.
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        parsed.host = std::string(authority.substr(0, close + 1));
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (!after.starts_with(':'))
                return std::nullopt;
            portText = after.substr(1);
            hasPort = true;
        }
    } else {
        const std::size_t colon = authority.find(':');
        parsed.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            portText = authority.substr(colon + 1);
            hasPort = true;
        }
    }
    if (parsed.host != "127.0.0.1" && parsed.host != "[::1]")
        return std::nullopt;
    if (hasPort) {
        parsed.port = ParsePort(portText);
        if (!parsed.port)
            return std::nullopt;
    }
    parsed.pathAndQuery = std::string(rest);
    return parsed;
}

bool SameLoopbackRedirect(const LoopbackUri& registered, const LoopbackUri& requested) {
    return registered.host == requested.host && registered.pathAndQuery == requested.pathAndQuery;
}

}  // namespace shelvora::tenantsim
