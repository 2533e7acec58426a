#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace shelvora::http {

// A parsed absolute or relative URL. Path and query stay in their escaped form so that an
// escaped "/" inside a segment is never confused with a separator.
struct URL {
    std::string scheme;  // lower case, empty for a relative reference
    bool hasUserInfo = false;
    std::string userInfo;
    bool hasAuthority = false;
    std::string host;  // host and optional port as written: "example.org:8443", "[::1]:80"
    std::string path;
    bool hasQuery = false;
    std::string rawQuery;
    std::string fragment;

    // The host without port and without the brackets of an IPv6 literal.
    std::string hostname() const;
    // The port as written, or "".
    std::string port() const;
    // Path (at least "/") and, when present, "?" and the query: what goes on the request line.
    std::string requestURI() const;
    std::string string() const;
};

// Parses a URL; control characters, bad escapes and a non-numeric port are refused.
core::Result<URL> ParseURL(std::string_view text);

// Resolves `ref` against `base` the way a browser follows a relative link.
URL ResolveReference(const URL& base, const URL& ref);

// Escapes one path segment: "/", "?", ";" and "," never survive unescaped.
std::string PathEscape(std::string_view segment);
// Undoes PathEscape: every "%XX" becomes its byte ("+" stays); a malformed escape fails.
core::Result<std::string> PathUnescape(std::string_view text);
// Escapes a query key or value in form encoding (space becomes "+").
std::string QueryEscape(std::string_view text);

// Query parameters; keys iterate in sorted order, each key may carry several values.
using Query = std::map<std::string, std::vector<std::string>, std::less<>>;
// "a=1&b=x+y": form encoding in sorted key order.
std::string EncodeQuery(const Query& query);
// Undoes QueryEscape: "+" becomes a space, every "%XX" its byte; a malformed escape fails.
core::Result<std::string> QueryUnescape(std::string_view text);
// Reads a form-encoded query, values of a key in their order; a pair whose key or value holds
// a malformed escape is left out, as if it had not been sent.
Query ParseQuery(std::string_view rawQuery);

}  // namespace shelvora::http
