#pragma once

#include <string>

#include "core/time.hpp"

namespace shelvora::platform {

// The local time zone in force at one instant.
struct LocalZone {
    int offsetSeconds = 0;     // east of UTC
    std::string abbreviation;  // "CET", "UTC", or the offset when the zone names none
};

LocalZone LocalZoneAt(core::SystemTime t);

// The current time in the local zone's offset.
core::ZonedTime LocalNow();

}  // namespace shelvora::platform
