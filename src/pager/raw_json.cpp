#include "pager/raw_json.hpp"

#include <fmt/format.h>

#include "core/text.hpp"

namespace shelvora::pager {
namespace {

// Deeper documents are refused rather than risking unbounded work on hostile input.
constexpr std::size_t kMaxDepth = 10000;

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

class Scanner {
  public:
    explicit Scanner(std::string_view in) : in_(in) {}

    std::size_t pos() const { return pos_; }
    std::string_view from(std::size_t start) const { return in_.substr(start, pos_ - start); }

    void skipSpace() {
        while (pos_ < in_.size() &&
               (in_[pos_] == ' ' || in_[pos_] == '\t' || in_[pos_] == '\n' || in_[pos_] == '\r'))
            ++pos_;
    }

    // The next significant character, or '\0' at the end (never valid JSON there anyway).
    char peekValue() {
        skipSpace();
        return pos_ < in_.size() ? in_[pos_] : '\0';
    }

    core::Error unexpected() const {
        if (pos_ >= in_.size())
            return core::Error("invalid JSON: unexpected end of input");
        return core::Error(fmt::format("invalid JSON: unexpected {} at offset {}",
                                       core::Quote(in_.substr(pos_, 1)), pos_));
    }

    core::Status expect(char c) {
        skipSpace();
        if (pos_ >= in_.size() || in_[pos_] != c)
            return core::Fail(unexpected());
        ++pos_;
        return {};
    }

    core::Status finish() {
        skipSpace();
        if (pos_ != in_.size())
            return core::Fail(unexpected());
        return {};
    }

    core::Result<std::string> readString() {
        std::string out;
        if (auto st = scanString(&out); !st)
            return core::Fail(st.error());
        return out;
    }

    // One complete value of any kind. Containers are walked with an explicit stack so that
    // nesting depth costs heap, not call stack.
    core::Status skipValue() {
        std::vector<char> open;
        for (;;) {
            char c = peekValue();
            if (c == '{' || c == '[') {
                ++pos_;
                char close = c == '{' ? '}' : ']';
                if (peekValue() == close) {
                    ++pos_;
                } else {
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
                    continue;
                }
                if (sep != ',')
                    return core::Fail(unexpected());
                ++pos_;
                if (open.back() == '{') {
                    if (auto st = memberKey(); !st)
                        return st;
                }
                break;
            }
        }
    }

    // A key string and its colon; the value follows.
    core::Status memberKey(std::string* key = nullptr) {
        if (peekValue() != '"')
            return core::Fail(unexpected());
        if (auto st = scanString(key); !st)
            return st;
        return expect(':');
    }

  private:
    core::Status scanScalar() {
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
            default:
                return scanNumber();
        }
    }

    core::Status literal(std::string_view word) {
        for (char w : word) {
            if (pos_ >= in_.size() || in_[pos_] != w)
                return core::Fail(unexpected());
            ++pos_;
        }
        return {};
    }

    core::Status digits() {
        if (pos_ >= in_.size() || !isDigit(in_[pos_]))
            return core::Fail(unexpected());
        while (pos_ < in_.size() && isDigit(in_[pos_]))
            ++pos_;
        return {};
    }

    core::Status scanNumber() {
        if (pos_ < in_.size() && in_[pos_] == '-')
            ++pos_;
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

    // Four hex digits after "\u"; -1 when malformed.
    int hex4() {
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

    // Validates a string at pos_ (which holds the opening quote); decodes it into `out` when
    // given. Invalid UTF-8 passes through: the bytes stay the server's business.
    core::Status scanString(std::string* out) {
        ++pos_;
        for (;;) {
            if (pos_ >= in_.size())
                return core::Fail(unexpected());
            char c = in_[pos_];
            if (c == '"') {
                ++pos_;
                return {};
            }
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
                    continue;
                }
                default:
                    --pos_;
                    return core::Fail(unexpected());
            }
            if (out != nullptr)
                out->push_back(plain);
        }
    }

    core::Status unicodeEscape(std::string* out) {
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
        if (cp >= 0xD800 && cp < 0xE000)
            cp = 0xFFFD;
        if (out != nullptr)
            core::AppendUtf8(*out, cp);
        return {};
    }

    std::string_view in_;
    std::size_t pos_ = 0;
};

core::Error kindMismatch(std::string_view want, char first) {
    return core::Error(fmt::format("expected a JSON {}, found {}", want, kindOf(first)));
}

}  // namespace

bool IsJSONNull(std::string_view json) {
    return core::TrimSpace(json) == "null";
}

core::Result<std::vector<std::string_view>> ScanArray(std::string_view json) {
    Scanner s(json);
    char first = s.peekValue();
    if (first != '[') {
        // Report broken syntax before a mere kind mismatch.
        if (auto st = s.skipValue(); !st)
            return core::Fail(st.error());
        if (auto st = s.finish(); !st)
            return core::Fail(st.error());
        return core::Fail(kindMismatch("array", first));
    }
    std::vector<std::string_view> elements;
    if (auto st = s.expect('['); !st)
        return core::Fail(st.error());
    if (s.peekValue() == ']') {
        (void)s.expect(']');
    } else {
        for (;;) {
            s.skipSpace();
            std::size_t start = s.pos();
            if (auto st = s.skipValue(); !st)
                return core::Fail(st.error());
            elements.push_back(s.from(start));
            char sep = s.peekValue();
            if (sep == ']') {
                (void)s.expect(']');
                break;
            }
            if (auto st = s.expect(','); !st)
                return core::Fail(st.error());
        }
    }
    if (auto st = s.finish(); !st)
        return core::Fail(st.error());
    return elements;
}

core::Status ScanObject(std::string_view json, const MemberVisitor& member) {
    Scanner s(json);
    char first = s.peekValue();
    if (first != '{') {
        if (auto st = s.skipValue(); !st)
            return st;
        if (auto st = s.finish(); !st)
            return st;
        return core::Fail(kindMismatch("object", first));
    }
    // Validate everything first, so a syntax error anywhere wins over what a visitor says.
    {
        Scanner check(json);
        if (auto st = check.skipValue(); !st)
            return st;
        if (auto st = check.finish(); !st)
            return st;
    }
    (void)s.expect('{');
    if (s.peekValue() == '}')
        return {};
    for (;;) {
        std::string key;
        if (auto st = s.memberKey(&key); !st)
            return st;
        s.skipSpace();
        std::size_t start = s.pos();
        if (auto st = s.skipValue(); !st)
            return st;
        if (auto st = member(key, s.from(start)); !st)
            return st;
        if (s.peekValue() == '}')
            return {};
        if (auto st = s.expect(','); !st)
            return st;
    }
}

core::Result<std::string> DecodeJSONString(std::string_view json) {
    Scanner s(json);
    char first = s.peekValue();
    if (first != '"') {
        if (auto st = s.skipValue(); !st)
            return core::Fail(st.error());
        return core::Fail(kindMismatch("string", first));
    }
    auto text = s.readString();
    if (!text)
        return text;
    if (auto st = s.finish(); !st)
        return core::Fail(st.error());
    return text;
}

}  // namespace shelvora::pager
