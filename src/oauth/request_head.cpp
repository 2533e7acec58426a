/*
 * Finds the end of an HTTP/1.x request head and parses it strictly. The server calls
 * requestHeadEnd() again as bytes arrive, then gives the text up to that position to
 * parseRequestHead(). The two must agree on which empty line ends the head, since the parser
 * refuses anything that follows it. Header fields are checked for form and then dropped; only
 * method, path and query are kept.
 */
#include "oauth/request_head.hpp"

#include <algorithm>

namespace shelvora::oauth::detail {

namespace {

// The characters HTTP allows in a token, used here for methods and header names. Explicit ranges
// keep the result independent of the locale.
bool isTokenChar(unsigned char c) {
    static constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           kSymbols.find(static_cast<char>(c)) != std::string_view::npos;
}

bool isToken(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) {
        return isTokenChar(static_cast<unsigned char>(c));
    });
}

// Visible ASCII only; a fragment never travels in a request.
bool isOriginForm(std::string_view target) {
    // The leading slash rules out the absolute and "*" forms of a request target.
    return target.starts_with('/') &&
           std::ranges::all_of(target, [](char c) { return c > ' ' && c < 0x7F && c != '#'; });
}

// Tabs and bytes from 0x80 up are allowed; without the cast, a signed char would make the latter
// negative and count them as controls.
bool isFieldValue(std::string_view value) {
    return std::ranges::none_of(value, [](char c) {
        auto u = static_cast<unsigned char>(c);
        return (u < ' ' && u != '\t') || u == 0x7F;
    });
}

// Takes the next line off `rest` without its CRLF or LF; nullopt when no line end is left.
std::optional<std::string_view> nextLine(std::string_view& rest) {
    std::size_t lf = rest.find('\n');
    if (lf == std::string_view::npos)
        return std::nullopt;
    std::string_view line = rest.substr(0, lf);
    rest.remove_prefix(lf + 1);
    // Only one CR is taken off. A second one stays in the line and makes the version or field
    // check fail.
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    return line;
}

std::optional<requestHead> parseRequestLine(std::string_view line) {
    // In "GET /callback?code=x HTTP/1.1" the spaces are at 3 and 20, so the target is the 16
    // characters from 4. A third space would end up in `version` and fail its comparison.
    std::size_t first = line.find(' ');
    std::size_t second =
        first == std::string_view::npos ? std::string_view::npos : line.find(' ', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    std::string_view method = line.substr(0, first);
    std::string_view target = line.substr(first + 1, second - first - 1);
    std::string_view version = line.substr(second + 1);
    if (!isToken(method) || !isOriginForm(target) ||
        (version != "HTTP/1.1" && version != "HTTP/1.0"))
        return std::nullopt;

    // The split comes before unescaping, so an escaped "%3F" stays part of the path. Without a "?"
    // the position is npos and substr() takes the whole target.
    std::size_t question = target.find('?');
    auto path = http::PathUnescape(target.substr(0, question));
    if (!path)
        return std::nullopt;
    requestHead head{std::string(method), std::move(*path), {}};
    if (question != std::string_view::npos)
        head.query = http::ParseQuery(target.substr(question + 1));
    return head;
}

// The name must be a token right up to the colon, which refuses a folded line starting with a
// space as well as a space before the colon.
bool isFieldLine(std::string_view line) {
    std::size_t colon = line.find(':');
    return colon != std::string_view::npos && isToken(line.substr(0, colon)) &&
           isFieldValue(line.substr(colon + 1));
}

}  // namespace

std::size_t requestHeadEnd(std::string_view received) {
    // Empty lines before the request line are skipped, not taken for the head's end.
    std::size_t start = received.find_first_not_of("\r\n");
    if (start == std::string_view::npos)
        return std::string_view::npos;
    // Looks for a line end directly followed by another. In "GET / HTTP/1.1\r\n\r\n" the first LF
    // is at 15 and the result is 18. If the last LF has not arrived, the result is npos, and the
    // next call finds the end in the longer text.
    for (std::size_t lf = received.find('\n', start); lf != std::string_view::npos;
         lf = received.find('\n', lf + 1)) {
        std::size_t next = lf + 1;
        if (next < received.size() && received[next] == '\n')
            return next + 1;
        if (next + 1 < received.size() && received[next] == '\r' && received[next + 1] == '\n')
            return next + 2;
    }
    return std::string_view::npos;
}

std::optional<requestHead> parseRequestHead(std::string_view head) {
    std::string_view rest = head;
    std::optional<std::string_view> line;
    while ((line = nextLine(rest)) && line->empty()) {
    }
    if (!line)
        return std::nullopt;
    auto parsed = parseRequestLine(*line);
    if (!parsed)
        return std::nullopt;
    // Stops at the empty line or when no line end is left; in the second case `line` is nullopt,
    // which the check below refuses.
    while ((line = nextLine(rest)) && !line->empty())
        if (!isFieldLine(*line))
            return std::nullopt;
    // The head must end with its empty line and carry nothing after it.
    if (!line || !rest.empty())
        return std::nullopt;
    return parsed;
}

}  // namespace shelvora::oauth::detail
