/*
 * Removes characters from text by rebuilding it without them. Both strip functions return plain
 * printable ASCII as a straight copy; anything else is decoded one code point at a time, judged by
 * the function's own rule and encoded again into a new string.
 */
#include "output/sanitize.hpp"

#include "core/text.hpp"
#include "output/unicode_tables.hpp"

namespace shelvora::output {
namespace {

// Bytes of 0x80 and above fail either way: a signed char makes them negative, an unsigned one puts
// them above 0x7E.
bool isPlainPrintableAscii(std::string_view s) {
    for (char c : s) {
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}

// Returned by a character map to drop the character.
constexpr char32_t dropped = 0xFFFFFFFF;

// Rebuilds `s` character by character through `map`.
template <class Map>
std::string mapCharacters(std::string_view s, Map map) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t pos = 0; pos < s.size();) {
        // Decoding moves `pos` past the character, which is why the loop header has no increment.
        const char32_t mapped = map(core::DecodeUtf8(s, pos));
        if (mapped != dropped)
            core::AppendUtf8(out, mapped);
    }
    return out;
}

bool isLatin1Space(char32_t c) {
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x85;
}

}  // namespace

bool isBidiControl(char32_t c) {
    return core::IsBidiControl(c);
}

std::string stripControl(std::string_view s) {
    if (isPlainPrintableAscii(s))
        return std::string(s);
    return mapCharacters(s, [](char32_t c) -> char32_t {
        if (core::IsLatin1Control(c))
            return isLatin1Space(c) ? U' ' : dropped;
        return isBidiControl(c) ? dropped : c;
    });
}

std::string stripInvisible(std::string_view s) {
    if (isPlainPrintableAscii(s))
        return std::string(s);
    return mapCharacters(s, [](char32_t c) -> char32_t {
        const bool invisible = unicode::IsFormatCharacter(c) || (c >= 0xFE00 && c <= 0xFE0F) ||
                               (c >= 0xE0000 && c <= 0xE007F);
        return invisible ? dropped : c;
    });
}

}  // namespace shelvora::output
