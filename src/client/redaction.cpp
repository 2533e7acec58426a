/*
 * Strips identifying parts from three kinds of text: URL paths, request ids and error messages.
 * The functions share no changing state: redactPath keeps a segment only if routeWords lists it,
 * sanitizeRequestID keeps only a fixed set of characters, and redactErrorMessage copies text
 * through until schemeAt finds a URL, then uses scanWhile to find where its parts end.
 */
#include "client/redaction.hpp"

#include <set>

#include "core/text.hpp"

namespace shelvora::client {
namespace {

// Lookup is exact, case included. A fixed word added to the API's routes but not here shows up as
// "{id}", while a segment equal to a listed word is kept wherever it stands. The transparent
// comparator allows a string_view to be looked up without building a string.
const std::set<std::string, std::less<>>& routeWords() {
    static const std::set<std::string, std::less<>> kWords = {
        "api",          "v3",
        "publications", "all",
        "authorities",  "merge",
        "hard_copies",  "locations",
        "borrow",       "tasks",
        "users",        "me",
        "avatar",       "presign",
        "assets",       "identifiers",
        "authors",      "editors",
        "categories",   "collections",
        "cover",        "publication-aggregations",
        "author",       "category",
        "editor",       "publishable_type",
        "journal",      "language",
        "series",       "year",
    };
    return kWords;
}

// White space as the URL pattern's \s class means it: no vertical tab, nothing beyond ASCII.
bool isRegexSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Length of an "http://" or "https://" prefix at `pos`, or 0. Letters match in any case; with
// Unicode case folding, which the URL pattern's case-insensitive match uses, the "s" also
// matches U+017F LATIN SMALL LETTER LONG S.
std::size_t schemeAt(std::string_view s, std::size_t pos) {
    std::string_view rest = s.substr(pos);
    if (rest.size() < 4 || !core::EqualFoldAscii(rest.substr(0, 4), "http"))
        return 0;
    std::size_t length = 4;
    if (rest.substr(length).starts_with("\xC5\xBF"))
        length += 2;
    else if (length < rest.size() && (rest[length] == 's' || rest[length] == 'S'))
        length += 1;
    return rest.substr(length).starts_with("://") ? length + 3 : 0;
}

std::size_t scanWhile(std::string_view s, std::size_t pos, std::string_view stops) {
    while (pos < s.size() && stops.find(s[pos]) == std::string_view::npos && !isRegexSpace(s[pos]))
        ++pos;
    return pos;
}

}  // namespace

std::string redactPath(std::string_view path) {
    std::string out;
    std::size_t pos = 0;
    while (true) {
        auto slash = path.find('/', pos);
        auto segment = path.substr(pos, slash == std::string_view::npos ? slash : slash - pos);
        // Empty segments pass unchanged, so leading, doubled and trailing slashes survive:
        // "/users/42/" becomes "/users/{id}/".
        if (segment.empty() || routeWords().contains(segment))
            out.append(segment);
        else
            out.append("{id}");
        if (slash == std::string_view::npos)
            return out;
        out.push_back('/');
        pos = slash + 1;
    }
}

std::string sanitizeRequestID(std::string_view id) {
    std::string out;
    for (char c : id) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-' || c == '@' || c == '.';
        if (!keep)
            continue;
        out.push_back(c);
        // The limit counts kept characters, so dropped ones do not use it up.
        if (out.size() == 64)
            break;
    }
    return out;
}

std::string redactErrorMessage(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        auto schemeLength = schemeAt(text, i);
        if (schemeLength == 0) {
            out.push_back(text[i++]);
            continue;
        }
        auto afterScheme = i + schemeLength;
        auto hostStart = afterScheme;
        // An "@" ends the user information only if it comes before the first slash, quote or white
        // space. With me@host/x after the scheme, the host scan starts at "host" and "me@" is left
        // out of the output.
        auto userEnd = scanWhile(text, afterScheme, "/@\"");
        if (userEnd > afterScheme && userEnd < text.size() && text[userEnd] == '@')
            hostStart = userEnd + 1;
        auto hostEnd = scanWhile(text, hostStart, "/\"");
        if (hostEnd == hostStart && hostStart != afterScheme) {
            // Without a host after it, the "user@" part is the host itself.
            hostStart = afterScheme;
            hostEnd = scanWhile(text, hostStart, "/\"");
        }
        // A scheme with no host after it is not treated as a URL: one character is copied and the
        // search goes on from the next.
        if (hostEnd == hostStart) {
            out.push_back(text[i++]);
            continue;
        }
        out.append(text.substr(i, schemeLength));
        out.append(text.substr(hostStart, hostEnd - hostStart));
        out.append("/[redacted]");
        // Drops the rest up to a quote or white space, so in a message that quotes the URL the
        // closing quote and the cause after it stay readable.
        i = scanWhile(text, hostEnd, "\"");
    }
    return out;
}

}  // namespace shelvora::client
