/*
 * Decides whether a URL may carry credentials: https passes for any host, another scheme only when
 * the host is this machine's loopback.
 */
#include "auth/injector.hpp"
#include "http/url.hpp"
#include "platform/ip_address.hpp"

namespace shelvora::auth {

core::Status allowCredential(std::string_view url) {
    auto parsed = http::ParseURL(url);
    if (!parsed)
        return core::Fail(core::Error::wrapping(
            "auth: refusing to send credentials to a malformed URL: " + parsed.error().text(),
            parsed.error()));
    if (parsed->scheme == "https" || isLoopbackHost(parsed->hostname()))
        return {};
    return core::Fail("auth: refusing to send credentials over " + parsed->scheme + ":// to " +
                      parsed->host + " (use https)");
}

bool isLoopbackHost(std::string_view host) {
    if (host == "localhost")
        return true;
    auto ip = platform::ParseIPAddress(host);
    if (!ip)
        return false;
    if (platform::IsIPv4(*ip))
        return (*ip)[12] == 127;
    static constexpr platform::IPAddress ipv6Loopback = {0, 0, 0, 0, 0, 0, 0, 0,
                                                         0, 0, 0, 0, 0, 0, 0, 1};
    return *ip == ipv6Loopback;
}

}  // namespace shelvora::auth
