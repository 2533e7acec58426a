#include "apierr/challenge.hpp"
#include "core/text.hpp"

namespace shelvora::apierr {

namespace {

constexpr std::size_t snippetLimit = 200;

// White space in the Unicode sense; the ASCII controls among it are already gone by the time
// this is asked.
bool isUnicodeSpace(char32_t c) {
    return c == ' ' || c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string bodySnippet(std::string_view bytes) {
    // Code points after removing control and bidi characters; invalid bytes become U+FFFD so
    // that the result is always valid UTF-8.
    std::u32string kept;
    for (std::size_t pos = 0; pos < bytes.size();) {
        char32_t c = core::DecodeUtf8(bytes, pos);
        if (!core::IsLatin1Control(c) && !core::IsBidiControl(c))
            kept.push_back(c);
    }
    std::size_t begin = 0;
    std::size_t end = kept.size();
    while (begin < end && isUnicodeSpace(kept[begin]))
        ++begin;
    while (end > begin && isUnicodeSpace(kept[end - 1]))
        --end;

    bool cut = end - begin > snippetLimit;
    if (cut)
        end = begin + snippetLimit;
    std::string out;
    for (std::size_t i = begin; i < end; ++i)
        core::AppendUtf8(out, kept[i]);
    if (cut)
        out += "\u2026";
    return out;
}

}  // namespace shelvora::apierr
