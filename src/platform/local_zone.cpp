/*
 * Looks up the offset and abbreviation of the system's zone for a given instant, falling back to
 * UTC when the conversion fails.
 */
#include "platform/local_zone.hpp"

#include <time.h>

namespace shelvora::platform {

LocalZone LocalZoneAt(core::SystemTime t) {
    time_t seconds = std::chrono::system_clock::to_time_t(t);
    struct tm fields {};
    if (::localtime_r(&seconds, &fields) == nullptr)
        return LocalZone{0, "UTC"};
    return LocalZone{static_cast<int>(fields.tm_gmtoff),
                     fields.tm_zone != nullptr ? fields.tm_zone : ""};
}

core::ZonedTime LocalNow() {
    auto now = std::chrono::system_clock::now();
    // One `now` serves both fields, so the offset matches the instant even around a clock change.
    return core::ZonedTime{now, LocalZoneAt(now).offsetSeconds};
}

}  // namespace shelvora::platform
