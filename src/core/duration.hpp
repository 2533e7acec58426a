#pragma once

#include <chrono>
#include <string>

namespace shelvora::core {

// A duration in the usual short form: "0s", "850ns", "1.5µs", "12.345ms", "2.5s", "1m30s",
// "1h0m0s" (the largest units first, fractions without trailing zeros).
std::string FormatDuration(std::chrono::nanoseconds d);

}  // namespace shelvora::core
