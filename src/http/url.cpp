/*
 * Splits URLs into parts, resolves references between them and converts text to and from
 * percent-encoding. ParseURL cuts the text at its delimiters and leaves path and query escaped;
 * ResolveReference combines two such results, and the URL methods put the parts back together. The
 * escape functions work on single pieces, so encode before joining and decode only after
 * splitting. The query functions build on the same base: QueryUnescape turns "+" into a space and
 * hands the rest to PathUnescape, which relies on checkEscapes having accepted its input.
 */
#include "http/url.hpp"

#include <algorithm>
#include <cctype>

#include "core/text.hpp"

namespace shelvora::http {
namespace {

bool isUnreserved(unsigned char c) {
    return std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.' || c == '~';
}

bool isHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// `keep` decides which bytes pass unchanged and is asked first, so `spaceAsPlus` matters only for
// a space that `keep` rejects. All other bytes become "%" and two upper-case hex digits.
std::string escape(std::string_view text, bool (*keep)(unsigned char), bool spaceAsPlus) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // The unsigned value keeps the table indexes below within 0 to 15 for bytes above 0x7F as
        // well. For "/" (0x2F) they are 2 and 15, which gives "%2F".
        auto c = static_cast<unsigned char>(ch);
        if (keep(c)) {
            out.push_back(ch);
        } else if (spaceAsPlus && c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

bool keepInSegment(unsigned char c) {
    if (isUnreserved(c))
        return true;
    // These may stand unescaped in a path segment. "+" can stay because PathUnescape does not read
    // it as a space; keepInQuery has to escape it, since there it would come back as one.
    switch (c) {
        case '$':
        case '&':
        case '+':
        case ':':
        case '=':
        case '@':
            return true;
        default:
            return false;
    }
}

bool keepInQuery(unsigned char c) {
    return isUnreserved(c);
}

core::Status checkEscapes(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        // Both digits must lie inside the text: "%4" fails because i + 2 equals the size, while
        // "%41" passes. The reported excerpt is shorter than three characters when the text ends
        // early.
        if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))
            return core::Fail("invalid URL escape " + core::Quote(text.substr(i, 3)));
        i += 2;
    }
    return {};
}

// Scheme per RFC 3986: a letter followed by letters, digits, "+", "-" or ".".
std::size_t schemeLength(std::string_view text) {
    if (text.empty() || std::isalpha(static_cast<unsigned char>(text[0])) == 0)
        return 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == ':')
            return i;
        // A character such as "/" before the first ":" means there is no scheme, so "a/b:c" stays
        // a relative path. Zero also covers text that has no ":" at all.
        if (std::isalnum(c) == 0 && c != '+' && c != '-' && c != '.')
            return 0;
    }
    return 0;
}

core::Status checkHost(std::string_view host) {
    std::string_view port;
    // A bracketed IPv6 literal holds colons of its own, so the port is looked for only after "]".
    // In "[::1]:80" `rest` is ":80"; searching for the last colon in a bare "[::1]" would take
    // "1]" for a port.
    if (!host.empty() && host.front() == '[') {
        auto close = host.find(']');
        if (close == std::string_view::npos)
            return core::Fail("missing ']' in host");
        auto rest = host.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return core::Fail("invalid port " + core::Quote(rest) + " after host");
            port = rest.substr(1);
        }
    } else if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
    }
    // An empty port passes this loop, so "example.org:" is accepted.
    for (char c : port) {
        if (std::isdigit(static_cast<unsigned char>(c)) == 0)
            return core::Fail("invalid port " + core::Quote(port) + " after host");
    }
    for (char ch : host) {
        auto c = static_cast<unsigned char>(ch);
        if (c == ' ' || c == '<' || c == '>' || c == '"' || c == '{' || c == '}' || c == '|' ||
            c == '\\' || c == '^' || c == '`')
            return core::Fail("invalid character " + core::Quote(std::string(1, ch)) +
                              " in host name");
    }
    return {};
}

// Removes "." and ".." segments (RFC 3986 section 5.2.4).
std::string removeDotSegments(std::string_view path) {
    std::vector<std::string_view> out;
    bool trailingSlash = false;
    std::size_t pos = 0;
    bool absolute = !path.empty() && path.front() == '/';
    if (absolute)
        pos = 1;
    // The bound includes path.size() so that a path ending in "/" gets one more round with an
    // empty segment. For "/a/" that yields "a" and "", which join to "/a/" again and keep the
    // final slash.
    while (pos <= path.size()) {
        auto next = path.find('/', pos);
        auto seg =
            path.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
        bool last = next == std::string_view::npos;
        trailingSlash = false;
        if (seg == ".") {
            trailingSlash = true;
        } else if (seg == "..") {
            // A ".." with nothing left to drop is ignored, so a path cannot climb above its root:
            // "/../a" becomes "/a".
            if (!out.empty())
                out.pop_back();
            trailingSlash = true;
        } else {
            out.push_back(seg);
        }
        if (last)
            break;
        pos = next + 1;
    }
    std::string result = absolute ? "/" : "";
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i > 0)
            result += '/';
        result.append(out[i]);
    }
    // A final "." or ".." names a directory and leaves a slash: "/a/b/.." becomes "/a/". With no
    // segments left, `result` is already "/" for an absolute path, and adding one would double it.
    if (trailingSlash && !out.empty())
        result += '/';
    return result;
}

// Puts a relative path in place of everything after the base's last "/": "/a/b" with "c" gives
// "/a/c". A base with a host but no path counts as "/", so the host and the new path stay
// separated.
std::string mergePaths(const URL& base, std::string_view refPath) {
    if (base.hasAuthority && base.path.empty()) {
        std::string out = "/";
        out.append(refPath);
        return out;
    }
    auto slash = base.path.rfind('/');
    if (slash == std::string::npos)
        return std::string(refPath);
    return base.path.substr(0, slash + 1) + std::string(refPath);
}

}  // namespace

std::string URL::hostname() const {
    if (!host.empty() && host.front() == '[') {
        auto close = host.find(']');
        return host.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    auto colon = host.rfind(':');
    return colon == std::string::npos ? host : host.substr(0, colon);
}

std::string URL::port() const {
    auto close = host.rfind(']');
    auto colon = host.rfind(':');
    // A last colon before "]" belongs to the IPv6 literal, so "[::1]" has no port.
    if (colon == std::string::npos || (close != std::string::npos && colon < close))
        return "";
    return host.substr(colon + 1);
}

std::string URL::requestURI() const {
    std::string out = path.empty() ? "/" : path;
    // An empty query is dropped here, whereas string() keeps a bare "?" because it goes by
    // `hasQuery` alone.
    if (hasQuery && !rawQuery.empty())
        out += "?" + rawQuery;
    return out;
}

std::string URL::string() const {
    std::string out;
    if (!scheme.empty())
        out += scheme + ":";
    if (hasAuthority) {
        out += "//";
        if (hasUserInfo)
            out += userInfo + "@";
        out += host;
    }
    // Without this slash a relative path would run into the host and be read as part of it when
    // parsed again.
    if (hasAuthority && !path.empty() && path.front() != '/')
        out += '/';
    out += path;
    if (hasQuery)
        out += "?" + rawQuery;
    if (!fragment.empty())
        out += "#" + fragment;
    return out;
}

core::Result<URL> ParseURL(std::string_view text) {
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f)
            return core::Fail("parse " + core::Quote(text) +
                              ": net/url: invalid control character in URL");
    }
    // Puts the whole input in front of the message and wraps the original error.
    auto fail = [&](const core::Error& err) {
        return core::Fail(
            core::Error::wrapping("parse " + core::Quote(text) + ": " + err.text(), err));
    };
    URL url;
    std::string_view rest = text;
    // The order of the cuts matters. The fragment goes first because it may contain "?" or ":",
    // and the query goes before the authority so that "//host?x=/y" ends its host at "?" and not
    // at the later "/".
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
    }
    if (auto n = schemeLength(rest); n > 0) {
        url.scheme = core::ToLowerAscii(rest.substr(0, n));
        rest = rest.substr(n + 1);
    } else if (!rest.empty() && rest.front() == ':') {
        return fail(core::Error("missing protocol scheme"));
    }
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        url.hasQuery = true;
        url.rawQuery = rest.substr(q + 1);
        rest = rest.substr(0, q);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        auto slash = rest.find('/');
        auto authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
        url.hasAuthority = true;
        // The last "@" separates the user info, so an earlier "@" stays part of it.
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            url.hasUserInfo = true;
            url.userInfo = authority.substr(0, at);
            authority = authority.substr(at + 1);
        }
        if (auto st = checkHost(authority); !st)
            return fail(st.error());
        url.host = authority;
    }
    if (auto st = checkEscapes(rest); !st)
        return fail(st.error());
    url.path = rest;
    return url;
}

URL ResolveReference(const URL& base, const URL& ref) {
    URL out;
    if (!ref.scheme.empty()) {
        out = ref;
        out.path = removeDotSegments(ref.path);
        return out;
    }
    out.scheme = base.scheme;
    if (ref.hasAuthority) {
        out.hasAuthority = true;
        out.hasUserInfo = ref.hasUserInfo;
        out.userInfo = ref.userInfo;
        out.host = ref.host;
        out.path = removeDotSegments(ref.path);
        out.hasQuery = ref.hasQuery;
        out.rawQuery = ref.rawQuery;
    } else {
        out.hasAuthority = base.hasAuthority;
        out.hasUserInfo = base.hasUserInfo;
        out.userInfo = base.userInfo;
        out.host = base.host;
        // An empty reference path keeps the base path as it is, and the base query too unless the
        // reference has its own. Against "/a/b?x=1", "#f" keeps "x=1" while "?y=2" replaces it.
        if (ref.path.empty()) {
            out.path = base.path;
            out.hasQuery = ref.hasQuery || base.hasQuery;
            out.rawQuery = ref.hasQuery ? ref.rawQuery : base.rawQuery;
        } else {
            out.path =
                removeDotSegments(ref.path.front() == '/' ? ref.path : mergePaths(base, ref.path));
            out.hasQuery = ref.hasQuery;
            out.rawQuery = ref.rawQuery;
        }
    }
    // The base's fragment is never carried over on this route.
    out.fragment = ref.fragment;
    return out;
}

std::string PathEscape(std::string_view segment) {
    return escape(segment, keepInSegment, false);
}

core::Result<std::string> PathUnescape(std::string_view text) {
    if (auto st = checkEscapes(text); !st)
        return core::Fail(st.error());
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // checkEscapes has already proved that two hex digits follow, so std::stoi cannot throw
        // here.
        out.push_back(
            static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
        i += 2;
    }
    return out;
}

std::string QueryEscape(std::string_view text) {
    return escape(text, keepInQuery, true);
}

std::string EncodeQuery(const Query& query) {
    std::string out;
    for (const auto& [key, values] : query) {
        for (const auto& value : values) {
            // After the first pair `out` holds at least "=", even for an empty key and value, so
            // testing it for emptiness places each "&" correctly. A key with no values writes
            // nothing.
            if (!out.empty())
                out += '&';
            out += QueryEscape(key) + "=" + QueryEscape(value);
        }
    }
    return out;
}

core::Result<std::string> QueryUnescape(std::string_view text) {
    std::string spaced(text);
    // This has to come before the decoding: "%2B" must end up as a literal "+", which a later
    // replacement would turn into a space.
    std::ranges::replace(spaced, '+', ' ');
    return PathUnescape(spaced);
}

Query ParseQuery(std::string_view rawQuery) {
    Query out;
    while (!rawQuery.empty()) {
        std::size_t amp = rawQuery.find('&');
        std::string_view pair = rawQuery.substr(0, amp);
        rawQuery = amp == std::string_view::npos ? std::string_view() : rawQuery.substr(amp + 1);
        if (pair.empty())
            continue;
        // Only the first "=" separates, so "a=b=c" gives the value "b=c"; a pair without "="
        // becomes a key with an empty value.
        std::size_t eq = pair.find('=');
        auto key = QueryUnescape(pair.substr(0, eq));
        auto value =
            QueryUnescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
        if (key && value)
            out[*key].push_back(*value);
    }
    return out;
}

}  // namespace shelvora::http
