#include "core/time.hpp"

#include <cstdint>
#include <cstdio>

namespace shelvora::core {

namespace {

using namespace std::chrono;

// Reads exactly `width` decimal digits at `pos`.
std::optional<int> digits(std::string_view s, std::size_t& pos, std::size_t width) {
    if (pos + width > s.size())
        return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        char c = s[pos + i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    pos += width;
    return value;
}

bool expect(std::string_view s, std::size_t& pos, char c) {
    if (pos >= s.size() || s[pos] != c)
        return false;
    ++pos;
    return true;
}

}  // namespace

std::string FormatRFC3339(SystemTime t) {
    auto secs = floor<seconds>(t);
    auto day = floor<days>(secs);
    year_month_day date{day};
    hh_mm_ss clock{secs - day};
    char out[32];
    std::snprintf(out, sizeof out, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return out;
}

std::optional<DateTimeFields> ParseRFC3339Fields(std::string_view s) {
    std::size_t pos = 0;
    auto y = digits(s, pos, 4);
    if (!y || !expect(s, pos, '-'))
        return std::nullopt;
    auto mo = digits(s, pos, 2);
    if (!mo || !expect(s, pos, '-'))
        return std::nullopt;
    auto d = digits(s, pos, 2);
    if (!d || !(expect(s, pos, 'T') || expect(s, pos, 't')))
        return std::nullopt;
    auto h = digits(s, pos, 2);
    if (!h || !expect(s, pos, ':'))
        return std::nullopt;
    auto mi = digits(s, pos, 2);
    if (!mi || !expect(s, pos, ':'))
        return std::nullopt;
    auto sec = digits(s, pos, 2);
    if (!sec)
        return std::nullopt;
    nanoseconds fraction{0};
    if (expect(s, pos, '.')) {
        std::size_t start = pos;
        std::int64_t scale = 100'000'000;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            fraction += nanoseconds((s[pos] - '0') * scale);
            scale /= 10;
            ++pos;
        }
        if (pos == start)
            return std::nullopt;
    }
    minutes offset{0};
    if (expect(s, pos, 'Z') || expect(s, pos, 'z')) {
    } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        int sign = s[pos++] == '-' ? -1 : 1;
        auto oh = digits(s, pos, 2);
        if (!oh || !expect(s, pos, ':'))
            return std::nullopt;
        auto om = digits(s, pos, 2);
        if (!om || *oh > 23 || *om > 59)
            return std::nullopt;
        offset = minutes(sign * (*oh * 60 + *om));
    } else {
        return std::nullopt;
    }
    if (pos != s.size())
        return std::nullopt;
    year_month_day date{year(*y), month(static_cast<unsigned>(*mo)),
                        day(static_cast<unsigned>(*d))};
    // A leap second (60) is accepted; placed on the clock it lands on the next second.
    if (!date.ok() || *h > 23 || *mi > 59 || *sec > 60)
        return std::nullopt;
    return DateTimeFields{date, hours(*h), minutes(*mi), seconds(*sec), fraction, offset};
}

CivilTime Civil(const ZonedTime& t) {
    auto local = t.instant + seconds(t.offsetSeconds);
    auto day = floor<days>(local);
    year_month_day date{day};
    auto sinceMidnight = duration_cast<nanoseconds>(local - day);
    hh_mm_ss clock{sinceMidnight};
    return CivilTime{static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()),
                     static_cast<int>(clock.hours().count()),
                     static_cast<int>(clock.minutes().count()),
                     static_cast<int>(clock.seconds().count()),
                     clock.subseconds().count()};
}

std::string FormatRFC3339Nano(const ZonedTime& t) {
    CivilTime c = Civil(t);
    char out[64];
    int n = std::snprintf(out, sizeof out, "%04d-%02u-%02uT%02d:%02d:%02d", c.year, c.month, c.day,
                          c.hour, c.minute, c.second);
    std::string text(out, static_cast<std::size_t>(n));
    if (c.nanosecond != 0) {
        std::snprintf(out, sizeof out, ".%09lld", static_cast<long long>(c.nanosecond));
        std::string fraction(out);
        while (fraction.back() == '0')
            fraction.pop_back();
        text += fraction;
    }
    if (t.offsetSeconds == 0)
        return text + "Z";
    int offset = t.offsetSeconds < 0 ? -t.offsetSeconds : t.offsetSeconds;
    std::snprintf(out, sizeof out, "%c%02d:%02d", t.offsetSeconds < 0 ? '-' : '+', offset / 3600,
                  offset / 60 % 60);
    return text + out;
}

std::optional<ZonedTime> ParseRFC3339Zoned(std::string_view s) {
    auto fields = ParseRFC3339Fields(s);
    if (!fields)
        return std::nullopt;
    // Summed in whole seconds, which cannot overflow for four-digit years; the clock's own
    // nanoseconds reach only from 1677 to 2262, and a time outside that range is refused.
    seconds sinceEpoch = sys_days(fields->date).time_since_epoch() + fields->hour + fields->minute +
                         fields->second - fields->offset;
    constexpr seconds limit = duration_cast<seconds>(system_clock::duration::max()) - seconds(1);
    if (sinceEpoch > limit || sinceEpoch < -limit)
        return std::nullopt;
    return ZonedTime{
        SystemTime(duration_cast<system_clock::duration>(sinceEpoch + fields->fraction)),
        static_cast<int>(duration_cast<seconds>(fields->offset).count())};
}

std::optional<SystemTime> ParseRFC3339(std::string_view s) {
    auto zoned = ParseRFC3339Zoned(s);
    if (!zoned)
        return std::nullopt;
    return zoned->instant;
}

}  // namespace shelvora::core
