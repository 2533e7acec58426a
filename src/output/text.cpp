/*
 * Measures, shortens, pads and upper-cases text by code point, so a multi-byte character counts
 * once.
 */
#include "output/text.hpp"

#include "core/text.hpp"
#include "output/unicode_tables.hpp"

namespace shelvora::output {

std::size_t charCount(std::string_view s) {
    return core::CountCodePoints(s);
}

std::string ellipsize(std::string_view s, std::size_t maxChars) {
    if (charCount(s) <= maxChars)
        return std::string(s);
    std::size_t pos = 0;
    // Each decode moves `pos` over one whole character, so the cut never splits one: "abcdef" with
    // a limit of 4 becomes "abc…". Adding to `kept` avoids maxChars - 1, which would wrap around
    // at zero.
    for (std::size_t kept = 0; kept + 1 < maxChars && pos < s.size(); ++kept)
        core::DecodeUtf8(s, pos);
    return std::string(s.substr(0, pos)) + "…";
}

std::string padRight(std::string_view s, std::size_t width) {
    std::string out(s);
    const std::size_t n = charCount(s);
    if (n < width)
        out.append(width - n, ' ');
    return out;
}

std::string padLeft(std::string_view s, std::size_t width) {
    const std::size_t n = charCount(s);
    // The sizes are unsigned, so text already wider than `width` must be caught before
    // subtracting.
    std::string out(n < width ? width - n : 0, ' ');
    return out.append(s);
}

std::string upperFirst(std::string_view s) {
    if (s.empty())
        return {};
    std::size_t pos = 0;
    const char32_t first = core::DecodeUtf8(s, pos);
    std::string out;
    // The upper-case form may take more bytes than the original character.
    out.reserve(s.size() + 2);
    core::AppendUtf8(out, unicode::ToUpper(first));
    out.append(s.substr(pos));
    return out;
}

std::string upperCase(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t pos = 0; pos < s.size();)
        core::AppendUtf8(out, unicode::ToUpper(core::DecodeUtf8(s, pos)));
    return out;
}

}  // namespace shelvora::output
