/*
 * Looks up reason phrases in a fixed table keyed by status code; codes without an entry, such as
 * 299, give an empty string and not an error, so callers have to cope with a missing phrase.
 */
#include "http/status.hpp"

#include <map>

namespace shelvora::http {

std::string StatusText(int status) {
    // Built on the first call and shared by all later ones; it is const, so concurrent lookups
    // need no lock.
    static const std::map<int, const char*> kTexts = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {204, "No Content"},
        {206, "Partial Content"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Request Entity Too Large"},
        {415, "Unsupported Media Type"},
        {422, "Unprocessable Entity"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
    };
    auto it = kTexts.find(status);
    // Both branches yield a std::string, so the caller gets its own copy of the phrase.
    return it == kTexts.end() ? std::string() : it->second;
}

}  // namespace shelvora::http
