#include "core/text.hpp"

#include <array>

namespace shelvora::core {

bool ValidUtf8At(std::string_view s, std::size_t pos, std::size_t& length) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        length = 1;
        return true;
    }
    std::size_t n;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        n = 2;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4;
        min = 0x10000;
    } else {
        return false;
    }
    if (pos + n > s.size())
        return false;
    char32_t cp = b0 & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
        unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    length = n;
    return true;
}

bool ValidUtf8(std::string_view s) {
    for (std::size_t pos = 0, length = 0; pos < s.size(); pos += length) {
        if (!ValidUtf8At(s, pos, length))
            return false;
    }
    return true;
}

char32_t DecodeUtf8(std::string_view s, std::size_t& pos) {
    std::size_t len = 0;
    if (!ValidUtf8At(s, pos, len)) {
        ++pos;
        return 0xFFFD;
    }
    auto b0 = static_cast<unsigned char>(s[pos]);
    char32_t cp = len == 1 ? b0 : (b0 & (0x7F >> len));
    for (std::size_t i = 1; i < len; ++i)
        cp = (cp << 6) | (s[pos + i] & 0x3F);
    pos += len;
    return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::size_t CountCodePoints(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < s.size(); ++n)
        DecodeUtf8(s, pos);
    return n;
}

bool IsLatin1Control(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

bool IsBidiControl(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

namespace {

// Printable in the sense of a quoted text: not a control, not a separator other than the
// plain space, not a format character, not a surrogate or non-character.
bool isPrintable(char32_t c) {
    if (c == ' ')
        return true;
    if (IsLatin1Control(c))
        return false;
    if (c == 0x00A0 || c == 0x00AD || c == 0x1680 || (c >= 0x2000 && c <= 0x200F) ||
        (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x206F) || c == 0x3000 ||
        c == 0xFEFF || c == 0x061C || c == 0xFFF9 || c == 0xFFFA || c == 0xFFFB ||
        (c >= 0xE0000 && c <= 0xE007F)) {
        return false;
    }
    if ((c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF))
        return false;
    if (c >= 0xE000 && c <= 0xF8FF)
        return false;  // private use
    if (c >= 0xF0000)
        return false;  // supplementary private use
    return true;
}

void appendHex(std::string& out, char32_t v, int digits) {
    static constexpr std::array<char, 16> hex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                 '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out.push_back(hex[(v >> shift) & 0xF]);
}

}  // namespace

std::string Quote(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out.push_back('"');
    for (std::size_t pos = 0; pos < s.size();) {
        std::size_t len = 0;
        if (!ValidUtf8At(s, pos, len)) {
            out += "\\x";
            appendHex(out, static_cast<unsigned char>(s[pos]), 2);
            ++pos;
            continue;
        }
        char32_t c = DecodeUtf8(s, pos);
        switch (c) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\a':
                out += "\\a";
                continue;
            case '\b':
                out += "\\b";
                continue;
            case '\f':
                out += "\\f";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\v':
                out += "\\v";
                continue;
            default:
                break;
        }
        if (isPrintable(c)) {
            AppendUtf8(out, c);
        } else if (c < 0x80) {
            out += "\\x";
            appendHex(out, c, 2);
        } else if (c < 0x10000) {
            out += "\\u";
            appendHex(out, c, 4);
        } else {
            out += "\\U";
            appendHex(out, c, 8);
        }
    }
    out.push_back('"');
    return out;
}

bool IsUnicodeSpace(char32_t c) {
    return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x0085 || c == 0x00A0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::u32string_view TrimUnicodeSpace(std::u32string_view s) {
    while (!s.empty() && IsUnicodeSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsUnicodeSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string EncodeUtf8(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s)
        AppendUtf8(out, c);
    return out;
}

std::string_view TrimSpace(std::string_view s) {
    auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string ToLowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool EqualFoldAscii(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ToLowerAscii(a) == ToLowerAscii(b);
}

}  // namespace shelvora::core
