#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "core/result.hpp"

namespace shelvora::tracing {

using TraceId = std::array<std::uint8_t, 16>;
using SpanId = std::array<std::uint8_t, 8>;

// Random ids from the kernel's source, never all zero (an all-zero id means "none").
core::Result<TraceId> NewTraceId();
core::Result<SpanId> NewSpanId();

// Lower-case hexadecimal, two digits per byte.
std::string Hex(std::span<const std::uint8_t> bytes);

template <std::size_t N>
bool IsZero(const std::array<std::uint8_t, N>& id) {
    for (auto b : id) {
        if (b != 0)
            return false;
    }
    return true;
}

// What identifies a span across process boundaries (W3C Trace Context).
struct SpanContext {
    TraceId traceId{};
    SpanId spanId{};
    std::uint8_t flags = 0;  // bit 0: sampled
    std::string traceState;

    bool valid() const { return !IsZero(traceId) && !IsZero(spanId); }
};

inline constexpr std::uint8_t kSampled = 0x01;

}  // namespace shelvora::tracing
