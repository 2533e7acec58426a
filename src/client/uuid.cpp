/*
 * Fills 16 bytes with system randomness, stamps the version and variant bits, and prints them as
 * 32 hex digits and four dashes.
 */
#include "client/uuid.hpp"

#include <array>
#include <cstddef>

#include "platform/random.hpp"

namespace shelvora::client {

core::Result<std::string> NewUUIDv4() {
    std::array<unsigned char, 16> b{};
    if (auto st = platform::SecureRandom(std::as_writable_bytes(std::span(b))); !st)
        return core::Fail(core::Wrap("generate uuid", st.error()));
    // Keeps the low nibble and forces the high one to 4: 0xab becomes 0x4b.
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out.push_back('-');
        out.push_back(kHex[b[i] >> 4]);
        out.push_back(kHex[b[i] & 15]);
    }
    return out;
}

}  // namespace shelvora::client
