/*
 * Decodes single raw JSON values without building a document tree. Callers hand in text whose
 * syntax is already validated; DecodeJSONString does that validation itself. The first character
 * after white space decides the kind of the value, and unescape then copies a string literal byte
 * by byte, turning escapes into UTF-8. The helpers index without bounds checks, relying on that
 * validation.
 */
#include "pager/raw_json.hpp"

#include <fmt/format.h>

#include "core/json_raw.hpp"
#include "core/text.hpp"

namespace shelvora::pager {
namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t skipSpace(std::string_view s, std::size_t pos) {
    while (pos < s.size() && isSpace(s[pos]))
        ++pos;
    return pos;
}

std::string_view kindOf(char first) {
    switch (first) {
        case '{':
            return "an object";
        case '[':
            return "an array";
        case '"':
            return "a string";
        case 't':
        case 'f':
            return "a boolean";
        case 'n':
            return "null";
        default:
            // Validated JSON leaves just "-" and the digits for this branch.
            return "a number";
    }
}

// Where the value of already validated `json` starts, if it is of the kind that opens with
// `open`.
core::Result<std::size_t> checkKind(std::string_view json, char open, std::string_view want) {
    std::size_t start = skipSpace(json, 0);
    if (start == json.size())
        return core::Fail("unexpected end of JSON input");
    if (json[start] != open)
        return core::Fail(fmt::format("expected a JSON {}, found {}", want, kindOf(json[start])));
    return start;
}

// Upper case is the fall-through, so `c` must be a hexadecimal digit.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

char32_t hex4(std::string_view s, std::size_t pos) {
    char32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v = v * 16 + static_cast<char32_t>(hexValue(s[pos + i]));
    return v;
}

// The text of the string literal at `pos`, which must already be validated. Invalid UTF-8
// passes through; lone surrogate escapes become U+FFFD.
std::string unescape(std::string_view s, std::size_t pos) {
    std::string out;
    // The first ++pos steps over the opening quote. An escaped quote never ends the loop, because
    // the escape branch consumes the character after the backslash.
    for (++pos; s[pos] != '"'; ++pos) {
        if (s[pos] != '\\') {
            out.push_back(s[pos]);
            continue;
        }
        char e = s[++pos];
        switch (e) {
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'u': {
                char32_t cp = hex4(s, pos + 1);
                pos += 4;
                if (cp >= 0xD800 && cp < 0xDC00 && s.substr(pos + 1, 2) == "\\u") {
                    char32_t low = hex4(s, pos + 3);
                    if (low >= 0xDC00 && low < 0xE000) {
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        pos += 6;
                    }
                }
                if (cp >= 0xD800 && cp < 0xE000)
                    cp = 0xFFFD;
                core::AppendUtf8(out, cp);
                break;
            }
            default:  // '"', '\\' and '/' stand for themselves
                out.push_back(e);
        }
    }
    return out;
}

}  // namespace

// Drops the offset that checkKind finds, for callers that need just the verdict.
core::Status CheckKind(std::string_view json, char open, std::string_view want) {
    if (auto start = checkKind(json, open, want); !start)
        return core::Fail(start.error());
    return {};
}

bool IsJSONNull(std::string_view json) {
    return core::TrimSpace(json) == "null";
}

core::Result<std::string> DecodeJSONString(std::string_view json) {
    // Must come first: unescape stops at a closing quote and would run past the end of an
    // unterminated literal.
    if (auto st = core::json::Validate(json); !st)
        return core::Fail(st.error());
    auto start = checkKind(json, '"', "string");
    if (!start)
        return core::Fail(start.error());
    return unescape(json, *start);
}

}  // namespace shelvora::pager
