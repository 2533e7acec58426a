/*
 * Checks and reads JSON text in a single forward pass, with `pos_` as the only place kept between
 * calls. Callers step through the parts they want with expect, memberKey and readString, pass over
 * the rest with skipValue, and call finish to make sure nothing follows. String functions decode
 * into the given text, or only check the syntax when the pointer is null. Syntax errors are built
 * from the current position, so a failing step has to leave `pos_` on the offending byte. The
 * position is not restored after a failure.
 */
#include "pager/json_scanner.hpp"

#include <vector>

#include <fmt/format.h>

#include "core/text.hpp"

namespace shelvora::pager {
namespace {

// Deeper documents are refused rather than risking unbounded work on hostile input.
constexpr std::size_t kMaxDepth = 10000;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

void JSONScanner::skipSpace() {
    while (pos_ < in_.size() &&
           (in_[pos_] == ' ' || in_[pos_] == '\t' || in_[pos_] == '\n' || in_[pos_] == '\r'))
        ++pos_;
}

// The '\0' returned at the end of input matches no token, so callers reach their error branch
// without a separate end check.
char JSONScanner::peekValue() {
    skipSpace();
    return pos_ < in_.size() ? in_[pos_] : '\0';
}

core::Error JSONScanner::unexpected() const {
    if (pos_ >= in_.size())
        return core::Error("invalid JSON: unexpected end of input");
    return core::Error(fmt::format("invalid JSON: unexpected {} at offset {}",
                                   core::Quote(in_.substr(pos_, 1)), pos_));
}

core::Status JSONScanner::expect(char c) {
    skipSpace();
    if (pos_ >= in_.size() || in_[pos_] != c)
        return core::Fail(unexpected());
    ++pos_;
    return {};
}

// skipValue stops right after its value, so only this check notices trailing text.
core::Status JSONScanner::finish() {
    skipSpace();
    if (pos_ != in_.size())
        return core::Fail(unexpected());
    return {};
}

core::Result<std::string> JSONScanner::readString() {
    std::string out;
    if (auto st = scanString(&out); !st)
        return core::Fail(st.error());
    return out;
}

// Passes over one value of any shape, with the open brackets on a heap-allocated stack so that
// nesting uses no recursion. The outer loop reads a scalar or opens a container; the inner loop
// handles what follows a complete value. For {"a":[1,2]} it opens both containers, reads 1, goes
// round again at the comma, reads 2, then closes both in the inner loop and returns.
core::Status JSONScanner::skipValue() {
    std::vector<char> open;
    for (;;) {
        char c = peekValue();
        if (c == '{' || c == '[') {
            ++pos_;
            char close = c == '{' ? '}' : ']';
            // Empty containers are finished here. A closing bracket is therefore not accepted
            // where a value must start, and [1,] is refused after its comma.
            if (peekValue() == close) {
                ++pos_;
            } else {
                // Only containers with content are pushed, so an empty one at the limit still
                // passes.
                if (open.size() >= kMaxDepth)
                    return core::Fail("invalid JSON: nesting too deep");
                open.push_back(c);
                if (c == '{') {
                    if (auto st = memberKey(); !st)
                        return st;
                }
                continue;
            }
        } else if (auto st = scanScalar(); !st) {
            return st;
        }
        // After a complete value: close containers or move to the next element.
        for (;;) {
            if (open.empty())
                return {};
            char sep = peekValue();
            char close = open.back() == '{' ? '}' : ']';
            if (sep == close) {
                ++pos_;
                open.pop_back();
                // The container just closed is itself a complete value of its parent, so the
                // separator check runs again.
                continue;
            }
            if (sep != ',')
                return core::Fail(unexpected());
            ++pos_;
            // In an object the key and colon must be consumed before the outer loop can read the
            // next value.
            if (open.back() == '{') {
                if (auto st = memberKey(); !st)
                    return st;
            }
            break;
        }
    }
}

// The quote is checked here because scanString steps over its first byte without looking at it.
core::Status JSONScanner::memberKey(std::string* key) {
    if (peekValue() != '"')
        return core::Fail(unexpected());
    if (auto st = scanString(key); !st)
        return st;
    return expect(':');
}

core::Status JSONScanner::scanScalar() {
    char c = peekValue();
    switch (c) {
        case '"':
            return scanString(nullptr);
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        // Anything else is tried as a number; if it is not one, digits reports the unexpected byte
        // or the end of input.
        default:
            return scanNumber();
    }
}

core::Status JSONScanner::literal(std::string_view word) {
    for (char w : word) {
        if (pos_ >= in_.size() || in_[pos_] != w)
            return core::Fail(unexpected());
        ++pos_;
    }
    return {};
}

core::Status JSONScanner::digits() {
    if (pos_ >= in_.size() || !isDigit(in_[pos_]))
        return core::Fail(unexpected());
    while (pos_ < in_.size() && isDigit(in_[pos_]))
        ++pos_;
    return {};
}

core::Status JSONScanner::scanNumber() {
    if (pos_ < in_.size() && in_[pos_] == '-')
        ++pos_;
    // A leading zero stands alone: in 012 the number ends after 0, and the 1 is refused by
    // whatever reads next.
    if (pos_ < in_.size() && in_[pos_] == '0') {
        ++pos_;
    } else if (auto st = digits(); !st) {
        return st;
    }
    if (pos_ < in_.size() && in_[pos_] == '.') {
        ++pos_;
        if (auto st = digits(); !st)
            return st;
    }
    if (pos_ < in_.size() && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
        ++pos_;
        if (pos_ < in_.size() && (in_[pos_] == '+' || in_[pos_] == '-'))
            ++pos_;
        if (auto st = digits(); !st)
            return st;
    }
    return {};
}

// Reads four hex digits, so 00e9 gives 14 * 16 + 9 = 233. On failure it returns -1 and leaves
// `pos_` at the first of them, where the error will point.
int JSONScanner::hex4() {
    if (in_.size() - pos_ < 4)
        return -1;
    int v = 0;
    for (int i = 0; i < 4; ++i) {
        int h = hexValue(in_[pos_ + i]);
        if (h < 0)
            return -1;
        v = v * 16 + h;
    }
    pos_ += 4;
    return v;
}

// `pos_` must be on the opening quote, which is skipped unchecked. After a failure `out` may hold
// the part decoded so far.
core::Status JSONScanner::scanString(std::string* out) {
    ++pos_;
    for (;;) {
        if (pos_ >= in_.size())
            return core::Fail(unexpected());
        char c = in_[pos_];
        if (c == '"') {
            ++pos_;
            return {};
        }
        // Control characters must be escaped inside a string. Without the cast, UTF-8 bytes would
        // be negative where char is signed and be refused as well.
        if (static_cast<unsigned char>(c) < 0x20)
            return core::Fail(unexpected());
        if (c != '\\') {
            if (out != nullptr)
                out->push_back(c);
            ++pos_;
            continue;
        }
        ++pos_;
        if (pos_ >= in_.size())
            return core::Fail(unexpected());
        char e = in_[pos_++];
        char plain = 0;
        switch (e) {
            case '"':
            case '\\':
            case '/':
                plain = e;
                break;
            case 'b':
                plain = '\b';
                break;
            case 'f':
                plain = '\f';
                break;
            case 'n':
                plain = '\n';
                break;
            case 'r':
                plain = '\r';
                break;
            case 't':
                plain = '\t';
                break;
            case 'u': {
                if (auto st = unicodeEscape(out); !st)
                    return st;
                // unicodeEscape has already appended its character, so the shared append below is
                // bypassed.
                continue;
            }
            default:
                // Steps back so that the error names the unknown escape letter, not the byte after
                // it.
                --pos_;
                return core::Fail(unexpected());
        }
        if (out != nullptr)
            out->push_back(plain);
    }
}

core::Status JSONScanner::unicodeEscape(std::string* out) {
    int unit = hex4();
    if (unit < 0)
        return core::Fail(unexpected());
    char32_t cp = static_cast<char32_t>(unit);
    if (unit >= 0xD800 && unit < 0xDC00 && in_.substr(pos_, 2) == "\\u") {
        std::size_t mark = pos_;
        pos_ += 2;
        int low = hex4();
        if (low < 0)
            return core::Fail(unexpected());
        if (low >= 0xDC00 && low < 0xE000) {
            cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                 (static_cast<char32_t>(low) - 0xDC00);
        } else {
            // Not a pair: the lone high half decodes on its own, the next escape follows.
            pos_ = mark;
        }
    }
    // A half left without its partner has no valid UTF-8 form, so the replacement character takes
    // its place.
    if (cp >= 0xD800 && cp < 0xE000)
        cp = 0xFFFD;
    if (out != nullptr)
        core::AppendUtf8(*out, cp);
    return {};
}

}  // namespace shelvora::pager
