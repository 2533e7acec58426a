#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "http/url.hpp"

namespace shelvora::oauth::detail {

// What the loopback server reads of a request: it answers before any body, so the head is all.
struct requestHead {
    std::string method;
    std::string path;  // unescaped
    http::Query query;
};

// The largest head the loopback server reads; a callback's address is far shorter.
constexpr std::size_t kMaxRequestHead = 16UZ * 1024;

// Where the head ends in what has arrived (just past its empty line), or npos while the empty
// line has not come yet. A bare LF ends a line as well as CRLF.
std::size_t requestHeadEnd(std::string_view received);

// Parses a complete head: a request line "METHOD origin-form HTTP/1.x" (after optional empty
// lines) and well-formed header fields. Anything else, including folded header lines and
// control characters, is refused with nullopt.
std::optional<requestHead> parseRequestHead(std::string_view head);

}  // namespace shelvora::oauth::detail
