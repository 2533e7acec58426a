/*
 * Holds the URL redaction and the two tables of accepted image types. Each table is built on first
 * use and handed out by reference, so callers share one instance that lasts for the run.
 */
#include "cmd/tables.hpp"

#include <regex>

#include "cmd/regex.hpp"

namespace shelvora::cmd {

// The scheme and host are kept as groups 1 and 2. After the scheme, user:pw@host/a?b=1 becomes
// host/[redacted], and a bare host gains the same ending. A match stops at a quote or white space,
// so the text around a URL survives.
std::string redactURLCredentials(std::string_view text) {
    static const std::regex urlCredentialPattern =
        linearRegex(R"re((https?://)(?:[^/@"\s]+@)?([^/"\s]+)[^"\s]*)re",
                    std::regex::ECMAScript | std::regex::icase);
    return std::regex_replace(std::string(text), urlCredentialPattern, "$1$2/[redacted]");
}

const std::map<std::string, std::string, std::less<>>& coverImageTypes() {
    static const std::map<std::string, std::string, std::less<>> types{{".jpg", "image/jpeg"},
                                                                       {".jpeg", "image/jpeg"},
                                                                       {".png", "image/png"},
                                                                       {".webp", "image/webp"}};
    return types;
}

// Differs from the cover table in one entry: HEIC is accepted here and WebP is not.
const std::map<std::string, std::string, std::less<>>& avatarImageTypes() {
    static const std::map<std::string, std::string, std::less<>> types{{".jpg", "image/jpeg"},
                                                                       {".jpeg", "image/jpeg"},
                                                                       {".png", "image/png"},
                                                                       {".heic", "image/heic"}};
    return types;
}

}  // namespace shelvora::cmd
