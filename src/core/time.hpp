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

// An RFC 3339 date-time as written: its parts, each checked (a real calendar day, hours below
// 24, a second up to 60 for a leap second, an offset below 24 hours) but not converted.
struct DateTimeFields {
    std::chrono::year_month_day date;
    std::chrono::hours hour{0};
    std::chrono::minutes minute{0};
    std::chrono::seconds second{0};
    std::chrono::nanoseconds fraction{0};
    std::chrono::minutes offset{0};  // east of UTC
};

// The parts of an RFC 3339 date-time ("T" or "t" between date and time, optional fractional
// seconds, "Z" or a numeric offset); nullopt for anything else, impossible dates included.
std::optional<DateTimeFields> ParseRFC3339Fields(std::string_view text);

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

// ParseRFC3339Fields placed on the clock, keeping the offset the text was written in; nullopt
// also for times the clock cannot hold (before 1677 or after 2262).
std::optional<ZonedTime> ParseRFC3339Zoned(std::string_view text);

// The instant of ParseRFC3339Zoned.
std::optional<SystemTime> ParseRFC3339(std::string_view text);

}  // namespace shelvora::core
