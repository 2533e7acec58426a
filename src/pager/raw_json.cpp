#include "pager/raw_json.hpp"

#include <fmt/format.h>

#include <cstring>

#include "core/json_raw.hpp"
#include "core/text.hpp"

namespace shelvora::pager {
namespace {

// Everything below walks text that core::json::Validate has already accepted, so it only
// needs to find where values begin and end, never to judge the grammar.

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t skipSpace(std::string_view s, std::size_t pos) {
    while (pos < s.size() && isSpace(s[pos]))
        ++pos;
    return pos;
}

// The position just past the string literal whose opening quote is at `pos`. memchr skips
// long texts many bytes at a time; a quote after an odd run of backslashes is escaped.
std::size_t stringEnd(std::string_view s, std::size_t pos) {
    const std::size_t contentStart = pos + 1;
    for (std::size_t from = contentStart;;) {
        const void* hit = std::memchr(s.data() + from, '"', s.size() - from);
        if (hit == nullptr)
            return s.size();
        const std::size_t quote = static_cast<const char*>(hit) - s.data();
        std::size_t backslashes = 0;
        while (quote - backslashes > contentStart && s[quote - backslashes - 1] == '\\')
            ++backslashes;
        if (backslashes % 2 == 0)
            return quote + 1;
        from = quote + 1;
    }
}

// The position just past the value that starts at `pos`.
std::size_t valueEnd(std::string_view s, std::size_t pos) {
    if (s[pos] == '"')
        return stringEnd(s, pos);
    if (s[pos] != '{' && s[pos] != '[') {
        while (pos < s.size() && !isSpace(s[pos]) && s[pos] != ',' && s[pos] != ']' &&
               s[pos] != '}')
            ++pos;
        return pos;
    }
    std::size_t depth = 0;
    do {
        char c = s[pos];
        if (c == '"') {
            pos = stringEnd(s, pos);
            continue;
        }
        if (c == '{' || c == '[')
            ++depth;
        else if (c == '}' || c == ']')
            --depth;
        ++pos;
    } while (depth > 0);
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

// Validates `json` as one value of the kind that opens with `open`; returns where it starts.
core::Result<std::size_t> expectKind(std::string_view json, char open, std::string_view want) {
    if (auto st = core::json::Validate(json); !st)
        return core::Fail(st.error());
    return checkKind(json, open, want);
}

std::vector<std::string_view> elementsFrom(std::string_view json, std::size_t start) {
    std::vector<std::string_view> elements;
    std::size_t pos = skipSpace(json, start + 1);
    while (json[pos] != ']') {
        std::size_t end = valueEnd(json, pos);
        elements.push_back(json.substr(pos, end - pos));
        pos = skipSpace(json, end);
        if (json[pos] == ',')
            pos = skipSpace(json, pos + 1);
    }
    return elements;
}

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

// The text of the string literal at `pos`. Invalid UTF-8 passes through; lone surrogate
// escapes become U+FFFD.
std::string unescape(std::string_view s, std::size_t pos) {
    std::string out;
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

core::Status CheckKind(std::string_view json, char open, std::string_view want) {
    if (auto start = checkKind(json, open, want); !start)
        return core::Fail(start.error());
    return {};
}

bool IsJSONNull(std::string_view json) {
    return core::TrimSpace(json) == "null";
}

core::Result<std::vector<std::string_view>> ScanArray(std::string_view json) {
    auto start = expectKind(json, '[', "array");
    if (!start)
        return core::Fail(start.error());
    return elementsFrom(json, *start);
}

core::Result<std::vector<std::string_view>> SplitValidArray(std::string_view json) {
    auto start = checkKind(json, '[', "array");
    if (!start)
        return core::Fail(start.error());
    return elementsFrom(json, *start);
}

core::Status ScanObject(std::string_view json, const MemberVisitor& member) {
    auto start = expectKind(json, '{', "object");
    if (!start)
        return core::Fail(start.error());
    std::size_t pos = skipSpace(json, *start + 1);
    while (json[pos] != '}') {
        std::string key = unescape(json, pos);
        pos = skipSpace(json, stringEnd(json, pos));
        pos = skipSpace(json, pos + 1);  // past ':'
        std::size_t end = valueEnd(json, pos);
        if (auto st = member(key, json.substr(pos, end - pos)); !st)
            return st;
        pos = skipSpace(json, end);
        if (json[pos] == ',')
            pos = skipSpace(json, pos + 1);
    }
    return {};
}

core::Result<std::string> DecodeJSONString(std::string_view json) {
    auto start = expectKind(json, '"', "string");
    if (!start)
        return core::Fail(start.error());
    return unescape(json, *start);
}

}  // namespace shelvora::pager
