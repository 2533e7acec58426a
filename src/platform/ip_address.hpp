#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace shelvora::platform {

// An IP address in its 16-byte form; IPv4 addresses are held IPv4-mapped (::ffff:a.b.c.d).
using IPAddress = std::array<std::uint8_t, 16>;

// Parses an IPv4 dotted quad or an IPv6 literal (without brackets or zone); nullopt for
// anything else, host names included.
std::optional<IPAddress> ParseIPAddress(std::string_view text);

// Whether `ip` holds an IPv4 address (native or IPv4-mapped IPv6), whose bytes are then 12..15.
bool IsIPv4(const IPAddress& ip);

}  // namespace shelvora::platform
