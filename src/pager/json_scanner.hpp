#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace shelvora::pager {

// Walks JSON text by position, validating as it goes; the public scanning functions are built
// on it. Positions are byte offsets into the input, so callers can cut out raw values.
class JSONScanner {
  public:
    explicit JSONScanner(std::string_view in) : in_(in) {}

    std::size_t pos() const { return pos_; }
    std::string_view from(std::size_t start) const { return in_.substr(start, pos_ - start); }

    void skipSpace();

    // The next significant character, or '\0' at the end (never valid JSON there anyway).
    char peekValue();

    // The syntax error at the current position.
    core::Error unexpected() const;
    // Skips white space, then requires `c`.
    core::Status expect(char c);
    // Requires that only white space remains.
    core::Status finish();
    // The string value at the current position, escapes resolved.
    core::Result<std::string> readString();

    // One complete value of any kind. Containers are walked with an explicit stack so that
    // nesting depth costs heap, not call stack.
    core::Status skipValue();

    // A key string and its colon; the value follows.
    core::Status memberKey(std::string* key = nullptr);

  private:
    core::Status scanScalar();
    core::Status literal(std::string_view word);
    core::Status digits();
    core::Status scanNumber();

    // Four hex digits after "\u"; -1 when malformed.
    int hex4();

    // Validates a string at pos_ (which holds the opening quote); decodes it into `out` when
    // given. Invalid UTF-8 passes through: the bytes stay the server's business.
    core::Status scanString(std::string* out);

    core::Status unicodeEscape(std::string* out);

    std::string_view in_;
    std::size_t pos_ = 0;
};

}  // namespace shelvora::pager
