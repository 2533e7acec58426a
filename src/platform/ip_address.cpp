/*
 * Turns address text into one 16-byte form, trying IPv4 before IPv6, and tells the two apart by
 * the first twelve bytes.
 */
#include "platform/ip_address.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <string>

namespace shelvora::platform {

namespace {
constexpr std::array<std::uint8_t, 12> ipv4Prefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
}

std::optional<IPAddress> ParseIPAddress(std::string_view text) {
    // inet_pton reads a terminated string: an embedded NUL would hide the rest of the text.
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::string s(text);
    IPAddress ip{};
    in_addr v4{};
    if (::inet_pton(AF_INET, s.c_str(), &v4) == 1) {
        std::copy(ipv4Prefix.begin(), ipv4Prefix.end(), ip.begin());
        std::copy_n(reinterpret_cast<const std::uint8_t*>(&v4.s_addr), 4, ip.begin() + 12);
        return ip;
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, s.c_str(), &v6) == 1) {
        std::copy_n(v6.s6_addr, 16, ip.begin());
        return ip;
    }
    return std::nullopt;
}

bool IsIPv4(const IPAddress& ip) {
    return std::equal(ipv4Prefix.begin(), ipv4Prefix.end(), ip.begin());
}

}  // namespace shelvora::platform
