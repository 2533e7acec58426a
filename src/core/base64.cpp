/*
 * Turns bytes into Base64 text. Both public functions share one encoder and differ in the alphabet
 * and in whether "=" fills the last group; empty input gives an empty string.
 */
#include "core/base64.hpp"

#include <cstdint>

namespace shelvora::core {

namespace {

constexpr std::string_view kStandardAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kURLAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(std::string_view data, std::string_view alphabet, bool pad) {
    std::string out;
    // Rounds up to whole groups of four characters, so 4 bytes reserve 8. Unpadded output may use
    // slightly less.
    out.reserve((data.size() + 2) / 3 * 4);
    auto byte = [&data](std::size_t k) -> std::uint32_t {
        // Without the unsigned cast, a byte of 0x80 or more could sign-extend and overwrite the
        // other bytes of the group.
        return static_cast<std::uint8_t>(data[k]);
    };
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        std::uint32_t n = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        out.push_back(alphabet[n >> 18 & 63]);
        out.push_back(alphabet[n >> 12 & 63]);
        out.push_back(alphabet[n >> 6 & 63]);
        out.push_back(alphabet[n & 63]);
    }
    const std::size_t rest = data.size() - i;
    if (rest == 0)
        return out;
    // The missing low bytes count as zero bits. "Ma" gives n = 0x4D6100 and indexes 19, 22 and 4,
    // so "TWE" plus one "=" when padding.
    std::uint32_t n = byte(i) << 16;
    if (rest == 2)
        n |= byte(i + 1) << 8;
    out.push_back(alphabet[n >> 18 & 63]);
    out.push_back(alphabet[n >> 12 & 63]);
    if (rest == 2)
        out.push_back(alphabet[n >> 6 & 63]);
    if (pad)
        out.append(rest == 1 ? "==" : "=");
    return out;
}

}  // namespace

std::string Base64Encode(std::string_view data) {
    return encode(data, kStandardAlphabet, true);
}

std::string Base64URLEncodeNoPad(std::string_view data) {
    return encode(data, kURLAlphabet, false);
}

}  // namespace shelvora::core
