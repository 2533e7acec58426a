/*
 * Formats a duration by choosing a unit from its magnitude, then splitting the count into a whole
 * part and a trimmed decimal fraction.
 */
#include "core/duration.hpp"

#include <cstdint>

namespace shelvora::core {
namespace {

// Splits off the lowest `digits` decimal digits of `v` as a fraction (".5", or "" when zero).
std::string takeFraction(std::uint64_t& v, int digits) {
    std::string frac(static_cast<std::size_t>(digits), '0');
    bool any = false;
    for (int i = digits - 1; i >= 0; --i) {
        auto digit = v % 10;
        any = any || digit != 0;
        frac[static_cast<std::size_t>(i)] = static_cast<char>('0' + digit);
        v /= 10;
    }
    if (!any)
        return "";
    // Stops before emptying the string, since a nonzero digit is known to exist.
    while (frac.back() == '0')
        frac.pop_back();
    return "." + frac;
}

}  // namespace

std::string FormatDuration(std::chrono::nanoseconds d) {
    auto count = d.count();
    if (count == 0)
        return "0s";
    std::string sign = count < 0 ? "-" : "";
    // Adding one before negating keeps the most negative count from overflowing, as its magnitude
    // does not fit the signed type.
    auto u = count < 0 ? static_cast<std::uint64_t>(-(count + 1)) + 1
                       : static_cast<std::uint64_t>(count);
    if (u < 1'000)
        return sign + std::to_string(u) + "ns";
    if (u < 1'000'000) {
        // Must run before u is printed, because it also divides u down to the whole part: 1500
        // leaves u = 1 and returns ".5".
        auto frac = takeFraction(u, 3);
        return sign + std::to_string(u) + frac + "µs";
    }
    if (u < 1'000'000'000) {
        auto frac = takeFraction(u, 6);
        return sign + std::to_string(u) + frac + "ms";
    }
    auto frac = takeFraction(u, 9);
    auto seconds = u % 60;
    auto minutes = (u / 60) % 60;
    auto hours = u / 3600;
    std::string out = sign;
    if (hours > 0)
        out += std::to_string(hours) + "h";
    // Minutes appear even when zero once there are hours, so 3600 s gives "1h0m0s".
    if (hours > 0 || minutes > 0)
        out += std::to_string(minutes) + "m";
    return out + std::to_string(seconds) + frac + "s";
}

}  // namespace shelvora::core
