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
    std::u32string_view shown = core::TrimUnicodeSpace(kept);
    if (shown.size() <= snippetLimit)
        return core::EncodeUtf8(shown);
    return core::EncodeUtf8(shown.substr(0, snippetLimit)) + "\u2026";
}

}  // namespace shelvora::apierr
