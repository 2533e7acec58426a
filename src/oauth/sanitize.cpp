/*
 * Decodes server text character by character, blanks out unwanted ones, cuts it to length, then
 * trims and encodes it again.
 */
#include "oauth/sanitize.hpp"

#include "core/text.hpp"

namespace shelvora::oauth {

namespace {

constexpr std::size_t kMaxCharacters = 300;

}  // namespace

std::string sanitizeErrorDesc(std::string_view text) {
    std::u32string kept;
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t c = core::DecodeUtf8(text, pos);
        // Tested with a further character in hand, so exactly 300 characters stay whole and 301
        // become 300 plus the ellipsis.
        if (kept.size() == kMaxCharacters) {
            kept.push_back(U'\u2026');
            break;
        }
        kept.push_back(core::IsLatin1Control(c) || core::IsBidiControl(c) ? U' ' : c);
    }
    return core::EncodeUtf8(core::TrimUnicodeSpace(kept));
}

}  // namespace shelvora::oauth
