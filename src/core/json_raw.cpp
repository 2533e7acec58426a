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
// that validation, the hot path of every list page, carries no output code at all.
template <Mode mode_>
class Scanner {
  public:
    Scanner(std::string_view src, std::string_view indent, Outline* outline = nullptr,
            std::size_t outlineDepth = 0)
        : src_(src), indent_(indent), outline_(outline), outlineDepth_(outlineDepth) {
        if constexpr (mode_ != Mode::Validate)
            out_.reserve(src.size() + src.size() / 2);
    }

    Result<std::string> run() {
        skipSpace();
        const std::size_t start = pos_;
        sawSpace_ = false;
        if (!scanValue())
            return recordedFailure();
        const std::size_t end = pos_;
        if (outline_ != nullptr) {
            outline_->top = src_.substr(start, end - start);
            outline_->compact = !sawSpace_;
        }
        skipSpace();
        if (pos_ < src_.size()) {
            failChar("after top-level value");
            return recordedFailure();
        }
        if constexpr (mode_ == Mode::Indent)
            out_.append(src_.substr(end));
        return std::move(out_);
    }

  private:
    bool atEnd() const { return pos_ >= src_.size(); }

    void skipSpace() {
        const std::size_t from = pos_;
        while (pos_ < src_.size() && isSpace(src_[pos_]))
            ++pos_;
        sawSpace_ = sawSpace_ || pos_ != from;
    }

    bool outlined(std::size_t depth) const {
        return outline_ != nullptr && depth >= 1 && depth <= outlineDepth_;
    }

    void emit(char c) {
        if constexpr (mode_ != Mode::Validate)
            out_.push_back(c);
    }
    void emitSpan(std::size_t start) {
        if constexpr (mode_ != Mode::Validate)
            out_.append(src_, start, pos_ - start);
    }
    void newline() {
        if constexpr (mode_ != Mode::Indent)
            return;
        out_.push_back('\n');
        for (std::size_t i = 0; i < open_.size(); ++i)
            out_.append(indent_);
    }

    // Every scan that returns false has recorded why; value() still throws should that ever
    // stop holding.
    std::unexpected<Error> recordedFailure() const {
        // NOLINTNEXTLINE(bugprone-unchecked-optional-access): fail() set it before returning false
        return std::unexpected(failure_.value());
    }
    bool fail(std::string text) {
        failure_ = Error::of(SyntaxError{pos_}, std::move(text));
        return false;
    }
    bool failEnd() {
        pos_ = src_.size();
        return fail("unexpected end of JSON input");
    }
    bool failChar(std::string_view context) {
        if (atEnd())
            return failEnd();
        return fail("invalid character " + quoteByte(src_[pos_]) + " " + std::string(context));
    }

    // Scans one complete value, containers included.
    bool scanValue() {
        for (;;) {
            const std::size_t start = pos_;
            const std::size_t depth = open_.size();
            const std::string_view key = !open_.empty() && open_.back() == '{' ? key_ : "";
            bool startedContainer = false;
            if (!scanValueStart(startedContainer))
                return false;
            if (outlined(depth)) {
                // A container's end is filled in when it closes.
                const std::size_t end = startedContainer ? start : pos_;
                outline_->entries.push_back({depth, key, src_.substr(start, end - start)});
                if (startedContainer)
                    openEntries_.push_back(outline_->entries.size() - 1);
            }
            if (startedContainer)
                continue;
            // A value is complete: close containers, or go on with the next element.
            bool needValue = false;
            while (!open_.empty() && !needValue) {
                skipSpace();
                if (atEnd())
                    return failEnd();
                const char c = src_[pos_];
                const bool inObject = open_.back() == '{';
                if (c == ',') {
                    emit(',');
                    ++pos_;
                    newline();
                    skipSpace();
                    if (inObject && !scanKey())
                        return false;
                    needValue = true;
                } else if (c == (inObject ? '}' : ']')) {
                    open_.pop_back();
                    newline();
                    emit(c);
                    ++pos_;
                    if (outlined(open_.size()))
                        closeEntry();
                } else {
                    return failChar(inObject ? "after object key:value pair"
                                             : "after array element");
                }
            }
            if (!needValue)
                return true;
        }
    }

    // Scans a scalar or an empty container, or opens a non-empty container (then
    // `startedContainer` is set and the next token is its first value).
    bool scanValueStart(bool& startedContainer) {
        if (atEnd())
            return failEnd();
        switch (src_[pos_]) {
            case '{':
            case '[':
                return openContainer(startedContainer);
            case '"':
                return scanString();
            case 't':
                return scanLiteral("true");
            case 'f':
                return scanLiteral("false");
            case 'n':
                return scanLiteral("null");
            default:
                if (src_[pos_] == '-' || isDigit(src_[pos_]))
                    return scanNumber();
                return failChar("looking for beginning of value");
        }
    }

    void closeEntry() {
        OutlineEntry& entry = outline_->entries[openEntries_.back()];
        openEntries_.pop_back();
        const std::size_t start = static_cast<std::size_t>(entry.value.data() - src_.data());
        entry.value = src_.substr(start, pos_ - start);
    }

    bool openContainer(bool& startedContainer) {
        const char open = src_[pos_];
        const char close = open == '{' ? '}' : ']';
        if (open_.size() >= maxDepth)
            return fail("exceeded max depth of " + std::to_string(maxDepth) + " nested values");
        emit(open);
        ++pos_;
        skipSpace();
        if (atEnd())
            return failEnd();
        if (src_[pos_] == close) {
            emit(close);
            ++pos_;
            return true;
        }
        open_.push_back(open);
        newline();
        startedContainer = true;
        return open == '[' || scanKey();
    }

    // A member's key and colon, leaving the position at the member's value.
    bool scanKey() {
        if (atEnd())
            return failEnd();
        if (src_[pos_] != '"')
            return failChar("looking for beginning of object key string");
        const std::size_t keyStart = pos_;
        if (!scanString())
            return false;
        key_ = src_.substr(keyStart, pos_ - keyStart);
        skipSpace();
        if (atEnd())
            return failEnd();
        if (src_[pos_] != ':')
            return failChar("after object key");
        emit(':');
        if constexpr (mode_ == Mode::Indent)
            emit(' ');
        ++pos_;
        skipSpace();
        return true;
    }

    bool scanString() {
        const std::size_t start = pos_++;
        for (;;) {
            skipPlainStringBytes();
            while (pos_ < src_.size()) {
                const auto b = static_cast<unsigned char>(src_[pos_]);
                if (b == '"' || b == '\\' || b < 0x20)
                    break;
                ++pos_;
            }
            if (atEnd())
                return failEnd();
            const auto b = static_cast<unsigned char>(src_[pos_]);
            if (b == '"') {
                ++pos_;
                emitSpan(start);
                return true;
            }
            if (b < 0x20)
                return failChar("in string literal");
            if (!scanEscape())
                return false;
        }
    }

    // Strings make up most of a record, so their plain bytes are skipped sixteen or eight at a
    // time; the byte loop after this finds the exact stop.
    void skipPlainStringBytes() {
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i lastControl = _mm_set1_epi8(0x1f);
        while (pos_ + 16 <= src_.size()) {
            const __m128i bytes =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(src_.data() + pos_));
            // Unsigned max(b, 0x1f) == 0x1f exactly for the control bytes.
            const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(bytes, lastControl), lastControl);
            const __m128i stop = _mm_or_si128(
                control,
                _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
            if (const int mask = _mm_movemask_epi8(stop); mask != 0) {
                pos_ += static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
                return;
            }
            pos_ += 16;
        }
#endif
        while (pos_ + 8 <= src_.size()) {
            std::uint64_t word;
            std::memcpy(&word, src_.data() + pos_, 8);
            if (mayEndPlainRun(word))
                return;
            pos_ += 8;
        }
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

    bool scanEscape() {
        ++pos_;  // the backslash
        if (atEnd())
            return failEnd();
        switch (src_[pos_]) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't':
                ++pos_;
                return true;
            case 'u':
                ++pos_;
                for (int i = 0; i < 4; ++i, ++pos_) {
                    if (atEnd())
                        return failEnd();
                    if (!isHexDigit(src_[pos_]))
                        return failChar("in \\u hexadecimal character escape");
                }
                return true;
            default:
                return failChar("in string escape code");
        }
    }

    void scanDigits() {
        while (pos_ < src_.size() && isDigit(src_[pos_]))
            ++pos_;
    }

    // Requires at least one digit at the position.
    bool scanRequiredDigits(std::string_view context) {
        if (atEnd())
            return failEnd();
        if (!isDigit(src_[pos_]))
            return failChar(context);
        scanDigits();
        return true;
    }

    bool scanNumber() {
        const std::size_t start = pos_;
        if (src_[pos_] == '-')
            ++pos_;
        if (!atEnd() && src_[pos_] == '0') {
            ++pos_;
        } else if (!scanRequiredDigits("in numeric literal")) {
            return false;
        }
        if (!atEnd() && src_[pos_] == '.') {
            ++pos_;
            if (!scanRequiredDigits("after decimal point in numeric literal"))
                return false;
        }
        if (!atEnd() && (src_[pos_] == 'e' || src_[pos_] == 'E')) {
            ++pos_;
            if (!atEnd() && (src_[pos_] == '+' || src_[pos_] == '-'))
                ++pos_;
            if (!scanRequiredDigits("in exponent of numeric literal"))
                return false;
        }
        emitSpan(start);
        return true;
    }

    bool scanLiteral(std::string_view word) {
        const std::size_t start = pos_++;
        for (std::size_t i = 1; i < word.size(); ++i, ++pos_) {
            if (atEnd())
                return failEnd();
            if (src_[pos_] != word[i]) {
                return failChar("in literal " + std::string(word) + " (expecting " +
                                quoteByte(word[i]) + ")");
            }
        }
        emitSpan(start);
        return true;
    }

    std::string_view src_;
    std::string_view indent_;
    std::size_t pos_ = 0;
    std::string out_;
    std::vector<char> open_;
    std::optional<Error> failure_;
    Outline* outline_;
    std::size_t outlineDepth_;
    std::vector<std::size_t> openEntries_;  // outline entries of the containers still open
    std::string_view key_;                  // the key of the member being scanned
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
