#include "apierr/snippet.hpp"
#include "core/text.hpp"

namespace shelvora::apierr {

namespace {

constexpr std::size_t snippetLimit = 200;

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
    while (begin < end && core::IsUnicodeSpace(kept[begin]))
        ++begin;
    while (end > begin && core::IsUnicodeSpace(kept[end - 1]))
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
