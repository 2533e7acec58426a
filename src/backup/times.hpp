#pragma once

#include <string>

#include "core/time.hpp"

namespace shelvora::backup {

// The zone of a recorded time for people: the local zone's abbreviation when the offset is
// the local one at that instant, "UTC" for offset 0, otherwise the offset as "+0100".
std::string zoneLabel(const core::ZonedTime& t);

// "2025-03-07 14:05:09 CET" and "14:05:09 CET", in the time's own offset.
std::string FormatDateTime(const core::ZonedTime& t);
std::string FormatClock(const core::ZonedTime& t);

}  // namespace shelvora::backup
