#pragma once

#include <string>

#include "core/time.hpp"

namespace shelvora::platform {

// The time in the system's local time zone as text for people: four-digit year, month and
// day joined by hyphens, hours and minutes of the 24-hour clock, and the zone's abbreviation
// ("2025-03-07 14:05 CET").
std::string FormatLocalTime(core::SystemTime t);

}  // namespace shelvora::platform
