/*
 * Converts flag text to integers and booleans, and reports failures with the function name, the
 * quoted input and the reason. Integers go through a sign step, then an unsigned parse that
 * detects the base, then a check against the signed range, so the most negative value can be
 * handled without signed overflow. Underscore placement is checked in a separate pass, and only if
 * the digits contained one.
 */
#include "cli/value_parse.hpp"

#include <array>

#include "core/text.hpp"

namespace shelvora::cli {
namespace {

core::Error numberError(std::string_view function, std::string_view text, std::string_view why) {
    return core::Error("strconv." + std::string(function) + ": parsing " + core::Quote(text) +
                       ": " + std::string(why));
}

// Setting this bit lowers ASCII letters but also alters other characters, so results are only
// compared with letters, and digits are tested on the original character.
char lower(char c) {
    return static_cast<char>(c | 0x20);
}

// Separators must sit between digits (a base prefix counts as a digit).
bool underscoresWellPlaced(std::string_view s) {
    if (!s.empty() && (s[0] == '+' || s[0] == '-'))
        s.remove_prefix(1);
    // Remembers the kind of the last character: '^' for none yet, '0' for a digit or base prefix,
    // '_' for a separator and '!' for anything else.
    char saw = '^';
    std::size_t i = 0;
    bool hex = false;
    if (s.size() >= 2 && s[0] == '0' &&
        (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
        i = 2;
        // Lets "0x_1f" pass, as the prefix counts as a digit, while "1__0" and "1_" fail.
        saw = '0';
        hex = lower(s[1]) == 'x';
    }
    for (; i < s.size(); ++i) {
        char c = s[i];
        if ((c >= '0' && c <= '9') || (hex && lower(c) >= 'a' && lower(c) <= 'f')) {
            saw = '0';
            continue;
        }
        if (c == '_') {
            if (saw != '0')
                return false;
            saw = '_';
            continue;
        }
        if (saw == '_')
            return false;
        saw = '!';
    }
    return saw != '_';
}

// Keeps malformed text apart from numbers that are too large, because the two get different
// messages.
enum class Failure { None, Syntax, Range };

// The magnitude of an unsigned literal with an optional base prefix.
Failure parseMagnitude(std::string_view s, std::uint64_t& out) {
    if (s.empty())
        return Failure::Syntax;
    // The placement check needs the prefix that is cut off below.
    const std::string_view whole = s;
    unsigned base = 10;
    if (s[0] == '0') {
        if (s.size() >= 3 && lower(s[1]) == 'b') {
            base = 2;
            s.remove_prefix(2);
        } else if (s.size() >= 3 && lower(s[1]) == 'o') {
            base = 8;
            s.remove_prefix(2);
        } else if (s.size() >= 3 && lower(s[1]) == 'x') {
            base = 16;
            s.remove_prefix(2);
        } else {
            // A leading zero alone means octal: "017" is 15 and "09" is a syntax error. "0" leaves
            // no digits and gives 0, while a bare "0x" lands here and fails at the x.
            base = 8;
            s.remove_prefix(1);
        }
    }
    std::uint64_t n = 0;
    bool underscores = false;
    for (char c : s) {
        unsigned digit = 0;
        if (c == '_') {
            underscores = true;
            continue;
        }
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (lower(c) >= 'a' && lower(c) <= 'z')
            digit = static_cast<unsigned>(lower(c) - 'a' + 10);
        else
            return Failure::Syntax;
        if (digit >= base)
            return Failure::Syntax;
        // Checks before multiplying, because unsigned overflow would wrap silently. It returns at
        // once, so a bad character after the overflowing digit is not noticed and the result is
        // still a range failure.
        if (n > (UINT64_MAX - digit) / base)
            return Failure::Range;
        n = n * base + digit;
    }
    if (underscores && !underscoresWellPlaced(whole))
        return Failure::Syntax;
    out = n;
    return Failure::None;
}

}  // namespace

core::Result<std::int64_t> ParseInt64(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    // Takes off one sign only; a second one, or a sign with nothing after it, is a syntax error.
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    std::uint64_t magnitude = 0;
    Failure failure = parseMagnitude(digits, magnitude);
    if (failure == Failure::Syntax)
        return core::Fail(numberError("ParseInt", text, "invalid syntax"));
    // The negative side reaches one further than the positive: -9223372036854775808 is accepted,
    // but the same digits without the minus are out of range.
    constexpr std::uint64_t limit = std::uint64_t{1} << 63;
    if (failure == Failure::Range || (!negative && magnitude >= limit) ||
        (negative && magnitude > limit))
        return core::Fail(numberError("ParseInt", text, "value out of range"));
    // Negates while still unsigned, where wrapping is defined, so even a magnitude of 2^63
    // converts to the smallest value.
    if (negative)
        return static_cast<std::int64_t>(0 - magnitude);
    return static_cast<std::int64_t>(magnitude);
}

// Matches the listed spellings exactly, so "tRUE", "yes" and an empty text are errors.
core::Result<bool> ParseBool(std::string_view text) {
    static constexpr std::array<std::string_view, 6> truths = {"1",    "t",    "T",
                                                               "TRUE", "true", "True"};
    static constexpr std::array<std::string_view, 6> falsities = {"0",     "f",     "F",
                                                                  "FALSE", "false", "False"};
    for (std::string_view t : truths) {
        if (text == t)
            return true;
    }
    for (std::string_view f : falsities) {
        if (text == f)
            return false;
    }
    return core::Fail(numberError("ParseBool", text, "invalid syntax"));
}

}  // namespace shelvora::cli
