#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shelvora::core {

using SystemTime = std::chrono::system_clock::time_point;

// "2025-03-01T12:00:05Z": UTC, whole seconds (fractions are dropped).
std::string FormatRFC3339(SystemTime t);

// An instant together with the UTC offset it was written in, so a time read from a file can
// be shown again in its own offset.
struct ZonedTime {
    SystemTime instant;
    int offsetSeconds = 0;
};

// The calendar fields of a zoned time in its own offset.
struct CivilTime {
    int year = 0;
    unsigned month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
    std::int64_t nanosecond = 0;
};
CivilTime Civil(const ZonedTime& t);

// "2025-03-07T14:05:09.123+01:00": the time in its own offset ("Z" for 0) with nanoseconds,
// trailing zeros of the fraction dropped (no fraction for whole seconds).
std::string FormatRFC3339Nano(const ZonedTime& t);

// As ParseRFC3339, keeping the offset the text was written in.
std::optional<ZonedTime> ParseRFC3339Zoned(std::string_view text);

// An RFC 3339 date-time ("T" or "t" between date and time, optional fractional seconds, "Z"
// or a numeric offset); nullopt for anything else, including impossible dates and times the
// clock cannot hold (before 1677 or after 2262).
std::optional<SystemTime> ParseRFC3339(std::string_view text);

}  // namespace shelvora::core
