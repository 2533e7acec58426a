/*
 * Makes trace and span ids from secure random bytes and renders bytes as hexadecimal text.
 */
#include "tracing/ids.hpp"

#include <cstddef>

#include "platform/random.hpp"

namespace shelvora::tracing {
namespace {

template <std::size_t N>
core::Result<std::array<std::uint8_t, N>> randomId() {
    std::array<std::uint8_t, N> id{};
    // Draws again on the rare all-zero result, which would read as a missing id; a failing random
    // source ends the loop with an error.
    do {
        if (auto st = platform::SecureRandom(std::as_writable_bytes(std::span(id))); !st)
            return core::Fail(core::Wrap("generate trace id", st.error()));
    } while (IsZero(id));
    return id;
}

}  // namespace

core::Result<TraceId> NewTraceId() {
    return randomId<16>();
}

core::Result<SpanId> NewSpanId() {
    return randomId<8>();
}

std::string Hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        // The high nibble comes first: 0xaf gives "af".
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

}  // namespace shelvora::tracing
