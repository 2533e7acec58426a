#include "core/json_raw.hpp"

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/text.hpp"

namespace shelvora::core::json {
namespace {

enum class Mode { Indent, Compact, Validate };

constexpr std::size_t maxDepth = 10000;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A byte in single quotes the way a decoder reports it: the byte read as a code point, with
// backslash escapes for what is not printable.
std::string quoteByte(char byte) {
    if (byte == '\'')
        return R"('\'')";
    if (byte == '"')
        return R"('"')";
    std::string utf8;
    AppendUtf8(utf8, static_cast<unsigned char>(byte));
    const std::string quoted = Quote(utf8);
    std::string out = "'";
    out.append(quoted, 1, quoted.size() - 2);
    out.push_back('\'');
    return out;
}

// One pass over the text. Containers are tracked on an explicit stack, so deep nesting costs
// memory proportional to the depth and never recursion. The mode is a template parameter so
// that validation, the hot path of every list page, carries no output code at all. The cursor
// travels as a plain pointer from helper to helper (nullptr once a failure is recorded), which
// lets the compiler keep it in a register instead of a member written back at every byte.
template <Mode mode_>
class Scanner {
  public:
    Scanner(std::string_view src, std::string_view indent, Outline* outline = nullptr,
            std::size_t outlineDepth = 0)
        : begin_(src.data()),
          end_(src.data() + src.size()),
          indent_(indent),
          outline_(outline),
          outlineDepth_(outline == nullptr ? 0 : outlineDepth) {
        if constexpr (mode_ != Mode::Validate)
            out_.reserve(src.size() + src.size() / 2);
    }

    Result<std::string> run() {
        const char* const start = skipSpace(begin_);
        sawSpace_ = false;
        const char* const end = scanValue(start);
        if (end == nullptr)
            return recordedFailure();
        if (outline_ != nullptr) {
            outline_->top = span(start, end);
            outline_->compact = !sawSpace_;
        }
        if (const char* p = skipSpace(end); p != end_) {
            failChar(p, "after top-level value");
            return recordedFailure();
        }
        if constexpr (mode_ == Mode::Indent)
            out_.append(end, end_);
        return std::move(out_);
    }

  private:
    enum class Container : std::uint8_t { Object, Array };
    struct OpenEntry {
        std::size_t index;  // in the outline's entries
        const char* start;
    };

    static std::string_view span(const char* from, const char* to) {
        return {from, static_cast<std::size_t>(to - from)};
    }

    // Compact text has no white space between tokens, so the common case is one comparison.
    const char* skipSpace(const char* p) {
        if (p != end_ && static_cast<unsigned char>(*p) > ' ')
            return p;
        const char* const from = p;
        while (p != end_ && isSpace(*p))
            ++p;
        if (p != from)
            sawSpace_ = true;
        return p;
    }

    // Depth 0, the top, wraps around to the largest value and so is never outlined.
    bool outlined(std::size_t depth) const { return depth - 1 < outlineDepth_; }

    void emit(char c) {
        if constexpr (mode_ != Mode::Validate)
            out_.push_back(c);
    }
    void emitSpan(const char* from, const char* to) {
        if constexpr (mode_ != Mode::Validate)
            out_.append(from, to);
    }
    void newline() {
        if constexpr (mode_ != Mode::Indent)
            return;
        out_.push_back('\n');
        for (std::size_t i = 0; i < open_.size(); ++i)
            out_.append(indent_);
    }

    // Every scan that returns nullptr has recorded why; value() still throws should that ever
    // stop holding.
    std::unexpected<Error> recordedFailure() const {
        // NOLINTNEXTLINE(bugprone-unchecked-optional-access): fail() has set it
        return std::unexpected(failure_.value());
    }
    std::nullptr_t fail(const char* at, std::string text) {
        failure_ = Error::of(SyntaxError{static_cast<std::size_t>(at - begin_)}, std::move(text));
        return nullptr;
    }
    std::nullptr_t failEnd() { return fail(end_, "unexpected end of JSON input"); }
    std::nullptr_t failChar(const char* at, std::string_view context) {
        if (at == end_)
            return failEnd();
        return fail(at, "invalid character " + quoteByte(*at) + " " + std::string(context));
    }

    // Scans one complete value, containers included, and returns the position after it.
    const char* scanValue(const char* p) {
        for (;;) {
            const char* const start = p;
            const std::size_t depth = open_.size();
            const std::string_view key = key_;
            bool startedContainer = false;
            p = scanValueStart(p, startedContainer);
            if (p == nullptr)
                return nullptr;
            if (outlined(depth)) {
                // A container's end is filled in when it closes.
                outline_->entries.push_back(
                    {depth, key, span(start, startedContainer ? start : p)});
                if (startedContainer)
                    openEntries_.push_back({outline_->entries.size() - 1, start});
            }
            if (startedContainer)
                continue;
            p = afterValue(p);
            if (p == nullptr || open_.empty())
                return p;
        }
    }

    // After a complete value: closes the containers it completes, and stops at the start of
    // the next element's value, or after the top-level value.
    const char* afterValue(const char* p) {
        while (!open_.empty()) {
            p = skipSpace(p);
            if (p == end_)
                return failEnd();
            const char c = *p;
            const bool inObject = open_.back() == Container::Object;
            if (c == ',') {
                emit(',');
                ++p;
                newline();
                p = skipSpace(p);
                if (!inObject) {
                    key_ = {};
                    return p;
                }
                return scanKey(p);
            }
            if (c != (inObject ? '}' : ']'))
                return failChar(p,
                                inObject ? "after object key:value pair" : "after array element");
            open_.pop_back();
            newline();
            emit(c);
            ++p;
            if (outlined(open_.size()))
                closeEntry(p);
        }
        return p;
    }

    // Scans a scalar or an empty container, or opens a non-empty container (then
    // `startedContainer` is set and the position is at its first value).
    const char* scanValueStart(const char* p, bool& startedContainer) {
        if (p == end_)
            return failEnd();
        switch (*p) {
            case '{':
            case '[':
                return openContainer(p, startedContainer);
            case '"':
                return scanString(p);
            case 't':
                return scanLiteral(p, "true");
            case 'f':
                return scanLiteral(p, "false");
            case 'n':
                return scanLiteral(p, "null");
            default:
                if (*p == '-' || isDigit(*p))
                    return scanNumber(p);
                return failChar(p, "looking for beginning of value");
        }
    }

    void closeEntry(const char* end) {
        const OpenEntry open = openEntries_.back();
        openEntries_.pop_back();
        outline_->entries[open.index].value = span(open.start, end);
    }

    const char* openContainer(const char* p, bool& startedContainer) {
        const char open = *p;
        const char close = open == '{' ? '}' : ']';
        if (open_.size() >= maxDepth)
            return fail(p, "exceeded max depth of " + std::to_string(maxDepth) + " nested values");
        emit(open);
        p = skipSpace(p + 1);
        if (p == end_)
            return failEnd();
        if (*p == close) {
            emit(close);
            return p + 1;
        }
        open_.push_back(open == '{' ? Container::Object : Container::Array);
        newline();
        startedContainer = true;
        if (open == '{')
            return scanKey(p);
        key_ = {};
        return p;
    }

    // A member's key and colon, leaving the position at the member's value.
    const char* scanKey(const char* p) {
        if (p == end_)
            return failEnd();
        if (*p != '"')
            return failChar(p, "looking for beginning of object key string");
        const char* const keyStart = p;
        p = scanString(p);
        if (p == nullptr)
            return nullptr;
        key_ = span(keyStart, p);
        p = skipSpace(p);
        if (p == end_)
            return failEnd();
        if (*p != ':')
            return failChar(p, "after object key");
        emit(':');
        if constexpr (mode_ == Mode::Indent)
            emit(' ');
        return skipSpace(p + 1);
    }

    const char* scanString(const char* p) {
        const char* const start = p++;
        for (;;) {
            p = skipPlainStringBytes(p, end_);
            if (p == end_)
                return failEnd();
            const auto b = static_cast<unsigned char>(*p);
            if (b == '"') {
                emitSpan(start, ++p);
                return p;
            }
            if (b < 0x20)
                return failChar(p, "in string literal");
            p = scanEscape(p);
            if (p == nullptr)
                return nullptr;
        }
    }

    static bool endsPlainRun(unsigned char b) { return b == '"' || b == '\\' || b < 0x20; }

    // Strings make up most of a record, so their plain bytes are skipped sixteen or eight at a
    // time. Stops at the first quote, backslash or control byte, or at the end.
    static const char* skipPlainStringBytes(const char* p, const char* end) {
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i lastControl = _mm_set1_epi8(0x1f);
        for (; end - p >= 16; p += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            // Unsigned max(b, 0x1f) == 0x1f exactly for the control bytes.
            const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(bytes, lastControl), lastControl);
            const __m128i stop = _mm_or_si128(
                control,
                _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
            if (const int mask = _mm_movemask_epi8(stop); mask != 0)
                return p + __builtin_ctz(static_cast<unsigned>(mask));
        }
#endif
        for (; end - p >= 8; p += 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (mayEndPlainRun(word))
                break;
        }
        while (p != end && !endsPlainRun(static_cast<unsigned char>(*p)))
            ++p;
        return p;
    }

    // Whether any byte of `word` is a quote, a backslash or a control character (exact: a
    // borrow can only spread above a byte that matches itself).
    static bool mayEndPlainRun(std::uint64_t word) {
        constexpr std::uint64_t ones = 0x0101010101010101;
        constexpr std::uint64_t highs = 0x8080808080808080;
        auto hasZeroByte = [](std::uint64_t v) { return ((v - ones) & ~v & highs) != 0; };
        const bool control = ((word - ones * 0x20) & ~word & highs) != 0;
        return control || hasZeroByte(word ^ (ones * '"')) || hasZeroByte(word ^ (ones * '\\'));
    }

    // At the backslash of an escape; returns the position after it.
    const char* scanEscape(const char* p) {
        if (++p == end_)
            return failEnd();
        switch (*p) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't':
                return p + 1;
            case 'u':
                ++p;
                for (int i = 0; i < 4; ++i, ++p) {
                    if (p == end_)
                        return failEnd();
                    if (!isHexDigit(*p))
                        return failChar(p, "in \\u hexadecimal character escape");
                }
                return p;
            default:
                return failChar(p, "in string escape code");
        }
    }

    const char* skipDigits(const char* p) const {
        while (p != end_ && isDigit(*p))
            ++p;
        return p;
    }

    // Requires at least one digit at the position.
    const char* scanRequiredDigits(const char* p, std::string_view context) {
        if (p == end_)
            return failEnd();
        if (!isDigit(*p))
            return failChar(p, context);
        return skipDigits(p);
    }

    const char* scanNumber(const char* p) {
        const char* const start = p;
        if (*p == '-')
            ++p;
        p = p != end_ && *p == '0' ? p + 1 : scanRequiredDigits(p, "in numeric literal");
        if (p != nullptr && p != end_ && *p == '.')
            p = scanRequiredDigits(p + 1, "after decimal point in numeric literal");
        if (p != nullptr && p != end_ && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p != end_ && (*p == '+' || *p == '-'))
                ++p;
            p = scanRequiredDigits(p, "in exponent of numeric literal");
        }
        if (p == nullptr)
            return nullptr;
        emitSpan(start, p);
        return p;
    }

    const char* scanLiteral(const char* p, std::string_view word) {
        const char* const start = p++;
        for (std::size_t i = 1; i < word.size(); ++i, ++p) {
            if (p == end_)
                return failEnd();
            if (*p != word[i]) {
                return failChar(p, "in literal " + std::string(word) + " (expecting " +
                                       quoteByte(word[i]) + ")");
            }
        }
        emitSpan(start, p);
        return p;
    }

    const char* const begin_;
    const char* const end_;
    std::string_view indent_;
    std::string out_;
    std::vector<Container> open_;
    std::optional<Error> failure_;
    Outline* outline_;
    std::size_t outlineDepth_;            // 0 without an outline
    std::vector<OpenEntry> openEntries_;  // outline entries of the containers still open
    std::string_view key_;                // the key of the member being scanned; empty in arrays
    bool sawSpace_ = false;
};

}  // namespace

Result<std::string> Indent(std::string_view raw, std::string_view indent) {
    // Indented output grows with the square of the nesting depth; checking first keeps a
    // deeply nested invalid text from costing that before it is refused.
    if (auto st = Validate(raw); !st)
        return std::unexpected(st.error());
    return Scanner<Mode::Indent>(raw, indent).run();
}

Result<std::string> Compact(std::string_view raw) {
    return Scanner<Mode::Compact>(raw, "").run();
}

Status Validate(std::string_view raw) {
    auto result = Scanner<Mode::Validate>(raw, "").run();
    if (!result)
        return std::unexpected(result.error());
    return {};
}

Result<Outline> MakeOutline(std::string_view raw, std::size_t depth) {
    Outline outline;
    auto result = Scanner<Mode::Validate>(raw, "", &outline, depth).run();
    if (!result)
        return std::unexpected(result.error());
    return outline;
}

}  // namespace shelvora::core::json
