#pragma once

#include <string>

namespace shelvora::core {

// Shortest round-trip renderings of a double: the fewest decimal digits that read back as the
// same value, laid out in one of two conventional ways.

// The form JSON encoders use: plain decimal when 1e-6 <= |x| < 1e21 (1, 0.5, 100000), otherwise
// exponent form with a signed exponent (1e+21, 1e-7, 1.5e-10). `x` must be finite.
std::string FormatFloatJSON(double x);

// The general form of a value printed for people: plain decimal when the decimal exponent lies
// in [-4, 5] (12.5, 0.001, 123456), otherwise exponent form with a sign and at least two
// exponent digits (1.2345675e+06, 1e-05, 1e+21). Non-finite values print as +Inf, -Inf, NaN.
std::string FormatFloatGeneral(double x);

}  // namespace shelvora::core
