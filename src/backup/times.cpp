/*
 * Renders recorded times as text in their own offset, with FormatDateTime putting the date before
 * what FormatClock returns and zoneLabel supplying the zone.
 */
#include "backup/times.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "platform/local_zone.hpp"

namespace shelvora::backup {

std::string zoneLabel(const core::ZonedTime& t) {
    platform::LocalZone local = platform::LocalZoneAt(t.instant);
    // The offsets are compared at that instant, so a summer time is judged by the summer offset.
    if (local.offsetSeconds == t.offsetSeconds && !local.abbreviation.empty())
        return local.abbreviation;
    if (t.offsetSeconds == 0)
        return "UTC";
    int offset = std::abs(t.offsetSeconds);
    // The sign is written separately from the absolute value: -12600 seconds gives 3 hours and 210
    // % 60 = 30 minutes, so "-0330".
    return fmt::format("{}{:02}{:02}", t.offsetSeconds < 0 ? '-' : '+', offset / 3600,
                       offset / 60 % 60);
}

std::string FormatDateTime(const core::ZonedTime& t) {
    core::CivilTime c = core::Civil(t);
    return fmt::format("{:04}-{:02}-{:02} {}", c.year, c.month, c.day, FormatClock(t));
}

std::string FormatClock(const core::ZonedTime& t) {
    core::CivilTime c = core::Civil(t);
    return fmt::format("{:02}:{:02}:{:02} {}", c.hour, c.minute, c.second, zoneLabel(t));
}

}  // namespace shelvora::backup
