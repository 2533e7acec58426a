#include "platform/local_time.hpp"

#include <time.h>

#include <cstdio>

namespace shelvora::platform {

std::string FormatLocalTime(core::SystemTime t) {
    const time_t seconds = std::chrono::system_clock::to_time_t(t);
    // localtime_r reads the zone only once per process unless told to look again.
    ::tzset();
    tm local{};
    if (::localtime_r(&seconds, &local) == nullptr)
        return core::FormatRFC3339(t);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d %s", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                  local.tm_zone != nullptr ? local.tm_zone : "");
    return text;
}

}  // namespace shelvora::platform
