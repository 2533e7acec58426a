/*
 * Converts between space-separated scope text and ScopeList, and compares such lists. The lists
 * are plain vectors searched from the front, which keeps scopes in the order they were first
 * named. ParseScope checks only the form of a token, so a well-formed scope outside
 * SupportedScopes passes it.
 */
#include "components/oauth/scopes.hpp"

#include <algorithm>

namespace shelvora::tenantsim {
namespace {

bool Has(const ScopeList& scopes, std::string_view scope) {
    return std::find(scopes.begin(), scopes.end(), scope) != scopes.end();
}

// NQCHAR: printable ASCII except the double quote and the backslash.
bool ScopeTokenChar(char c) {
    return c >= 0x21 && c <= 0x7e && c != '"' && c != '\\';
}

}  // namespace

const ScopeList& SupportedScopes() {
    static const ScopeList kScopes = {"library:read", "library:write", "users:read",
                                      "users:write",  "tasks:read",    "tasks:write"};
    return kScopes;
}

std::optional<ScopeList> ParseScope(std::string_view text) {
    ScopeList scopes;
    // Empty text means no scopes and is not malformed; without this exit the loop would meet an
    // empty token and return nullopt.
    if (text.empty())
        return scopes;
    for (;;) {
        const std::size_t space = text.find(' ');
        const std::string_view token = text.substr(0, space);
        if (token.empty() || !std::all_of(token.begin(), token.end(), ScopeTokenChar))
            return std::nullopt;
        if (!Has(scopes, token))
            scopes.emplace_back(token);
        // Only a token with no space after it ends the loop. A trailing space leaves an empty
        // token for the next round, so "tasks:read " is refused.
        if (space == std::string_view::npos)
            return scopes;
        text.remove_prefix(space + 1);
    }
}

std::string JoinScope(const ScopeList& scopes) {
    std::string out;
    for (const auto& scope : scopes) {
        if (!out.empty())
            out.push_back(' ');
        out += scope;
    }
    return out;
}

bool ScopeSubset(const ScopeList& scopes, const ScopeList& of) {
    // An empty list counts as a subset of any list.
    return std::all_of(scopes.begin(), scopes.end(),
                       [&](const std::string& s) { return Has(of, s); });
}

ScopeList ScopeIntersection(const ScopeList& wanted, const ScopeList& available) {
    ScopeList out;
    for (const auto& scope : wanted) {
        if (Has(available, scope))
            out.push_back(scope);
    }
    return out;
}

}  // namespace shelvora::tenantsim
