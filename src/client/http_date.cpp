/*
 * Parses an HTTP date by trying three fixed layouts in turn. Each layout function runs a Scanner
 * from left to right over the text and stores the numbers in a Fields; toTime then checks the
 * ranges and builds the UTC time point. A layout matches only if it uses up the whole text, so
 * trailing characters make it fail.
 */
#include "client/http_date.hpp"

#include <array>

#include "core/text.hpp"

namespace shelvora::client {
namespace {

// A cursor over the text; every step either consumes what it expects or fails.
class Scanner {
  public:
    explicit Scanner(std::string_view s) : s_(s) {}
    bool literal(std::string_view lit) {
        if (!s_.starts_with(lit))
            return false;
        s_.remove_prefix(lit.size());
        return true;
    }
    // Takes the longest run of ASCII letters, which may be empty; an empty run counts as failure.
    bool letters(std::string_view& out) {
        std::size_t n = 0;
        while (n < s_.size() && ((s_[n] >= 'a' && s_[n] <= 'z') || (s_[n] >= 'A' && s_[n] <= 'Z')))
            ++n;
        out = s_.substr(0, n);
        s_.remove_prefix(n);
        return n > 0;
    }
    // Reads exactly `count` digits: "49" gives 4, then 4 * 10 + 9. On a non-digit `out` may be
    // partly written, but the cursor has not moved.
    bool digits(std::size_t count, int& out) {
        if (s_.size() < count)
            return false;
        out = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (s_[i] < '0' || s_[i] > '9')
                return false;
            out = out * 10 + (s_[i] - '0');
        }
        s_.remove_prefix(count);
        return true;
    }
    // A day of month padded with a space instead of a zero (" 6" or "16").
    bool spacePaddedDay(int& out) {
        // The space is the padding itself; the separator before the day has already been consumed
        // by the caller, so "Nov  6" needs both spaces.
        if (literal(" "))
            return digits(1, out);
        return digits(2, out);
    }
    bool month(int& out) {
        static constexpr std::array<std::string_view, 12> kMonths = {
            "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        for (std::size_t i = 0; i < kMonths.size(); ++i) {
            // The length check rejects a shorter remainder, and the comparison ignores case, so
            // "NOV" also gives 11.
            if (s_.size() >= 3 && core::EqualFoldAscii(s_.substr(0, 3), kMonths[i])) {
                s_.remove_prefix(3);
                out = static_cast<int>(i) + 1;
                return true;
            }
        }
        return false;
    }
    bool clock(int& h, int& m, int& sec) {
        return digits(2, h) && literal(":") && digits(2, m) && literal(":") && digits(2, sec);
    }
    bool done() const { return s_.empty(); }

  private:
    std::string_view s_;
};

struct Fields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

std::optional<std::chrono::system_clock::time_point> toTime(const Fields& f) {
    using namespace std::chrono;
    year_month_day date{year{f.year}, std::chrono::month{static_cast<unsigned>(f.month)},
                        std::chrono::day{static_cast<unsigned>(f.day)}};
    // date.ok() rejects days such as 31 February. Second 60 is let through for leap seconds, and
    // the sum below carries it over: 23:59:60 becomes midnight of the next day. Negative values
    // cannot occur, as the scanner accepts digits only.
    if (!date.ok() || f.hour > 23 || f.minute > 59 || f.second > 60)
        return std::nullopt;
    return sys_days(date) + hours(f.hour) + minutes(f.minute) + seconds(f.second);
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
bool imfFixdate(std::string_view text, Fields& f) {
    Scanner s(text);
    std::string_view weekday;
    // The weekday only has to be letters; it is not compared with the date.
    return s.letters(weekday) && s.literal(", ") && s.digits(2, f.day) && s.literal(" ") &&
           s.month(f.month) && s.literal(" ") && s.digits(4, f.year) && s.literal(" ") &&
           s.clock(f.hour, f.minute, f.second) && s.literal(" GMT") && s.done();
}

// "Sunday, 06-Nov-94 08:49:37 GMT"
bool rfc850(std::string_view text, Fields& f) {
    Scanner s(text);
    std::string_view weekday, zone;
    bool ok = s.letters(weekday) && s.literal(", ") && s.digits(2, f.day) && s.literal("-") &&
              s.month(f.month) && s.literal("-") && s.digits(2, f.year) && s.literal(" ") &&
              s.clock(f.hour, f.minute, f.second) && s.literal(" ") && s.letters(zone) && s.done();
    // Expands the two-digit year: 94 becomes 1994, 68 becomes 2068 and 69 becomes 1969. It also
    // runs after a failed match, which does no harm because the caller then discards these fields.
    f.year += f.year < 69 ? 2000 : 1900;
    return ok;
}

// "Sun Nov  6 08:49:37 1994"
bool asctime(std::string_view text, Fields& f) {
    Scanner s(text);
    std::string_view weekday;
    return s.letters(weekday) && s.literal(" ") && s.month(f.month) && s.literal(" ") &&
           s.spacePaddedDay(f.day) && s.literal(" ") && s.clock(f.hour, f.minute, f.second) &&
           s.literal(" ") && s.digits(4, f.year) && s.done();
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> parseHTTPDate(std::string_view text) {
    for (auto form : {imfFixdate, rfc850, asctime}) {
        // Fresh for each layout, so values left by a failed attempt do not leak into the next.
        Fields f;
        if (form(text, f))
            return toTime(f);
    }
    return std::nullopt;
}

}  // namespace shelvora::client
