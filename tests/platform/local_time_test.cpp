/*
 * Checks that FormatLocalTime follows the TZ variable, including daylight saving time and a change
 * of date.
 */
#include "platform/local_time.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace shelvora::platform {
namespace {

using namespace std::chrono;

// Sets TZ for one test and puts the old value back.
class ZoneGuard {
  public:
    explicit ZoneGuard(const char* zone) {
        // Copied into a string, because setenv may invalidate the pointer that getenv returned.
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        ::setenv("TZ", zone, 1);
    }
    ~ZoneGuard() {
        if (old_)
            ::setenv("TZ", old_->c_str(), 1);
        else
            ::unsetenv("TZ");
    }

  private:
    // Empty if TZ was not set before; the destructor then removes it instead of setting it to an
    // empty value.
    std::optional<std::string> old_;
};

TEST(LocalTime, WritesDateTimeAndZoneAbbreviation) {
    const core::SystemTime winter = sys_days(2025y / 3 / 7) + 13h + 5min + 59s;
    const core::SystemTime summer = sys_days(2025y / 7 / 1) + 22h + 30min;
    {
        ZoneGuard zone("Europe/Berlin");
        EXPECT_EQ(FormatLocalTime(winter), "2025-03-07 14:05 CET");
        // 22:30 UTC plus two hours of summer time is 00:30 on the next day.
        EXPECT_EQ(FormatLocalTime(summer), "2025-07-02 00:30 CEST");
    }
    {
        ZoneGuard zone("UTC");
        EXPECT_EQ(FormatLocalTime(winter), "2025-03-07 13:05 UTC");
    }
}

}  // namespace
}  // namespace shelvora::platform
