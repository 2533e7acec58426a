/*
 * Turns a double into text in two stages shared by both public functions. The value is first split
 * into sign, shortest round-trip digits and decimal exponent; a layout helper then places the
 * point, pads with zeros or writes an exponent. The public functions differ in when they switch to
 * exponent form and in how many exponent digits they require.
 */
#include "core/number_format.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace shelvora::core {
namespace {

// x = ±0.d1d2d3... shifted: value = digits × 10^(exponent - digits.size() + 1), i.e. the first
// digit stands at 10^exponent.
struct ShortestDecimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

ShortestDecimal shortestDecimal(double x) {
    // Scientific output of to_chars without precision is the shortest round-trip form:
    // "-d.ddde±XX".
    std::array<char, 64> buf{};
    auto [end, ec] =
        std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::scientific);
    std::string_view text(buf.data(), static_cast<std::size_t>(end - buf.data()));
    ShortestDecimal d;
    if (!text.empty() && text.front() == '-') {
        d.negative = true;
        text.remove_prefix(1);
    }
    std::size_t e = text.find('e');
    for (char c : text.substr(0, e)) {
        if (c != '.')
            d.digits.push_back(c);
    }
    // from_chars accepts a leading minus but not a plus, so "+21" must lose its sign before
    // parsing.
    std::string_view exp = text.substr(e + 1);
    if (!exp.empty() && exp.front() == '+')
        exp.remove_prefix(1);
    std::from_chars(exp.data(), exp.data() + exp.size(), d.exponent);
    return d;
}

std::string plainLayout(const ShortestDecimal& d) {
    std::string out = d.negative ? "-" : "";
    if (d.exponent < 0) {
        out += "0.";
        // The point precedes the first digit: digits 125 with exponent -3 get two zeros, giving
        // 0.00125.
        out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
        out += d.digits;
        return out;
    }
    const std::size_t integerDigits = static_cast<std::size_t>(d.exponent) + 1;
    // Digits 12 with exponent 3 need four integer places and become 1200; digits 125 with exponent
    // 1 split into 12.5.
    if (integerDigits >= d.digits.size()) {
        out += d.digits;
        out.append(integerDigits - d.digits.size(), '0');
    } else {
        out.append(d.digits, 0, integerDigits);
        out += '.';
        out.append(d.digits, integerDigits);
    }
    return out;
}

// `minNegativeDigits` lets the JSON form write e-7 where the general form writes e-07.
std::string exponentLayout(const ShortestDecimal& d, int minPositiveDigits, int minNegativeDigits) {
    std::string out = d.negative ? "-" : "";
    out += d.digits.front();
    if (d.digits.size() > 1) {
        out += '.';
        out.append(d.digits, 1);
    }
    out += 'e';
    out += d.exponent < 0 ? '-' : '+';
    std::string exp = std::to_string(std::abs(d.exponent));
    const int minDigits = d.exponent < 0 ? minNegativeDigits : minPositiveDigits;
    if (static_cast<int>(exp.size()) < minDigits)
        out.append(static_cast<std::size_t>(minDigits) - exp.size(), '0');
    return out + exp;
}

}  // namespace

std::string FormatFloatJSON(double x) {
    const double magnitude = std::fabs(x);
    ShortestDecimal d = shortestDecimal(x);
    // Zero is below 1e-6, so without its own test it would print as 0e+00.
    if (magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21))
        return plainLayout(d);
    return exponentLayout(d, 2, 1);
}

std::string FormatFloatGeneral(double x) {
    // Non-finite values must leave here, because their to_chars text has no exponent to split off.
    if (std::isnan(x))
        return "NaN";
    if (std::isinf(x))
        return x > 0 ? "+Inf" : "-Inf";
    ShortestDecimal d = shortestDecimal(x);
    // Zero has exponent 0 and lands here without a special case.
    if (d.exponent >= -4 && d.exponent <= 5)
        return plainLayout(d);
    return exponentLayout(d, 2, 2);
}

}  // namespace shelvora::core
