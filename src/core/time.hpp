#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace shelvora::core {

using SystemTime = std::chrono::system_clock::time_point;

// "2025-03-01T12:00:05Z": UTC, whole seconds (fractions are dropped).
std::string FormatRFC3339(SystemTime t);

// An RFC 3339 date-time ("T" or "t" between date and time, optional fractional seconds, "Z"
// or a numeric offset); nullopt for anything else, including impossible dates and times the
// clock cannot hold (before 1677 or after 2262).
std::optional<SystemTime> ParseRFC3339(std::string_view text);

}  // namespace shelvora::core
