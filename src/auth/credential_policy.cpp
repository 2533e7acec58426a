#include "auth/injector.hpp"
#include "core/text.hpp"
#include "platform/ip_address.hpp"

namespace shelvora::auth {

namespace {

struct SchemeAndHost {
    std::string scheme;    // lower case
    std::string host;      // as written, port included
    std::string hostname;  // without port and IPv6 brackets
};

SchemeAndHost splitURL(std::string_view url) {
    SchemeAndHost out;
    auto sep = url.find("://");
    if (sep == std::string_view::npos)
        return out;
    out.scheme = core::ToLowerAscii(url.substr(0, sep));
    std::string_view authority = url.substr(sep + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    out.host = std::string(authority);
    std::string_view name = authority;
    if (name.starts_with('[')) {
        auto close = name.find(']');
        name = name.substr(1, close == std::string_view::npos ? close : close - 1);
    } else if (auto colon = name.rfind(':'); colon != std::string_view::npos) {
        name = name.substr(0, colon);
    }
    out.hostname = std::string(name);
    return out;
}

}  // namespace

core::Status allowCredential(std::string_view url) {
    SchemeAndHost parts = splitURL(url);
    if (parts.scheme == "https" || isLoopbackHost(parts.hostname))
        return {};
    return core::Fail("auth: refusing to send credentials over " + parts.scheme + ":// to " +
                      parts.host + " (use https)");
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
