/*
 * Wraps text, tests it for blankness and joins meta items, all by code point and with one shared
 * definition of white space. wordWrap splits the text into words, gathers them greedily into a
 * line and passes each finished line through appendCut, which breaks up what is still too long.
 */
#include "output/list_text.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "output/text.hpp"

namespace shelvora::output {
namespace {

// White space as Unicode defines it (property White_Space), so that titles using
// no-break or ideographic spaces break the same way as ones using plain spaces.
bool isSpace(char32_t c) {
    switch (c) {
        case U'\t':
        case U'\n':
        case U'\v':
        case U'\f':
        case U'\r':
        case U' ':
        case U'\u0085':
        case U'\u00A0':
        case U'\u1680':
        case U'\u2028':
        case U'\u2029':
        case U'\u202F':
        case U'\u205F':
        case U'\u3000':
            return true;
        default:
            return c >= U'\u2000' && c <= U'\u200A';
    }
}

std::vector<std::string_view> splitWords(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = std::string_view::npos;
    for (std::size_t pos = 0; pos < text.size();) {
        // DecodeUtf8 moves pos past the character, so its starting offset is saved first; a word
        // must end before the space, not after it.
        const std::size_t at = pos;
        const bool space = isSpace(core::DecodeUtf8(text, pos));
        if (space && start != std::string_view::npos) {
            words.push_back(text.substr(start, at - start));
            start = std::string_view::npos;
        } else if (!space && start == std::string_view::npos) {
            start = at;
        }
    }
    // Text that does not end in white space leaves its last word open, and it is closed here.
    if (start != std::string_view::npos)
        words.push_back(text.substr(start));
    return words;
}

// Appends `line` cut into pieces of at most `width` characters.
void appendCut(std::vector<std::string>& lines, std::string_view line, std::size_t width) {
    std::size_t pos = 0;
    // The body runs at least once, so an empty line still yields one piece. The width must be at
    // least 1, or pos would never advance. Ten characters at width 4 give pieces of 4, 4 and 2.
    do {
        const std::size_t start = pos;
        for (std::size_t n = 0; n < width && pos < line.size(); ++n)
            core::DecodeUtf8(line, pos);
        lines.emplace_back(line.substr(start, pos - start));
    } while (pos < line.size());
}

}  // namespace

std::vector<std::string> wordWrap(std::string_view text, int width) {
    const std::size_t limit = static_cast<std::size_t>(std::max(width, 1));
    const std::vector<std::string_view> words = splitWords(text);
    if (words.empty())
        return {std::string()};

    std::vector<std::string> lines;
    std::string line(words.front());
    std::size_t lineChars = charCount(line);
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::size_t wordChars = charCount(words[i]);
        // The 1 is the joining space. At width 6, "aa bbb c" first gives 2 + 1 + 3 = 6, which
        // fits; adding "c" would give 8, so it starts a new line.
        if (lineChars + 1 + wordChars <= limit) {
            line.append(" ").append(words[i]);
            lineChars += 1 + wordChars;
            continue;
        }
        appendCut(lines, line, limit);
        line.assign(words[i]);
        // For an overlong word this is its full length, not that of its last piece, so the next
        // word does not join that piece but starts a new line.
        lineChars = wordChars;
    }
    appendCut(lines, line, limit);
    return lines;
}

bool isBlankText(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        if (!isSpace(core::DecodeUtf8(text, pos)))
            return false;
    }
    return true;
}

std::string joinMeta(std::span<const std::string> parts) {
    std::string out;
    for (const std::string& part : parts) {
        if (isBlankText(part))
            continue;
        // The separator depends on what has been written, not on the position, so skipped leading
        // parts leave no stray dot.
        if (!out.empty())
            out += " · ";
        out += part;
    }
    return out;
}

}  // namespace shelvora::output
