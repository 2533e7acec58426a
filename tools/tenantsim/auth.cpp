/*
 * Works out who is calling from the Authorization header. authenticate accepts a Basic login, the
 * static token or, if a verifier is set, a token the verifier finds valid, and returns either a
 * Caller or a refusal with its WWW-Authenticate values ready to send. Users are read from the
 * catalogue passed in, so the tenant's lock must be held during the call. The verifier itself is
 * read without a lock and has to be set before requests are served.
 */
#include "tenantsim/auth.hpp"

#include <algorithm>

namespace shelvora::tenantsim {
namespace {

std::string ResourceMetadata(const std::string& origin) {
    return origin + "/.well-known/oauth-protected-resource/api/v3";
}

// Offers Bearer and Basic as separate challenges. The description goes between quotes unescaped,
// so it must contain no double quote.
AuthRefusal InvalidToken(const std::string& description, const std::string& origin) {
    return {401,
            "invalid_token",
            description,
            {"Bearer realm=\"tenantsim\", error=\"invalid_token\", error_description=\"" +
                 description + "\", resource_metadata=\"" + ResourceMetadata(origin) + "\"",
             "Basic realm=\"tenantsim\""}};
}

Caller CallerFor(const User& user, std::vector<std::string> scopes) {
    return {user.doc["id"].get<int64_t>(), user.doc["email"].get<std::string>(), RoleOf(user),
            std::move(scopes), false};
}

}  // namespace

std::vector<std::string> AllScopes() {
    return {std::string(kLibraryRead), std::string(kLibraryWrite), std::string(kUsersRead),
            std::string(kUsersWrite),  std::string(kTasksRead),    std::string(kTasksWrite)};
}

bool Caller::hasScope(std::string_view scope) const {
    // Names are compared exactly, so library:write does not include library:read.
    return std::find(scopes.begin(), scopes.end(), scope) != scopes.end();
}

std::string RoleOf(const User& user) {
    std::string role = "member";
    for (const auto& r : user.doc["roles"]) {
        if (r == "admin")
            return "admin";
        // No return here, because a later admin entry still wins: ["librarian", "admin"] gives
        // admin. A list with neither gives member.
        if (r == "librarian")
            role = "librarian";
    }
    return role;
}

std::optional<Caller> Authenticator::basic(std::string_view encoded, const Catalogue& cat) const {
    auto decoded = Base64Decode(encoded);
    if (!decoded)
        return std::nullopt;
    // The first colon separates, so the password may contain more of them: ann:x:y means user ann
    // with password x:y.
    std::size_t colon = decoded->find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    const User* user = cat.userByEmail(decoded->substr(0, colon));
    if (user == nullptr || user->passwordHash.empty())
        return std::nullopt;
    if (!ConstantTimeEquals(PasswordHash(user->salt, decoded->substr(colon + 1)),
                            user->passwordHash))
        return std::nullopt;
    Caller caller = CallerFor(*user, AllScopes());
    caller.adminCredential = user->doc["id"] == cat.adminUserId;
    return caller;
}

std::variant<Caller, AuthRefusal> Authenticator::authenticate(const httplib::Request& req,
                                                              const Catalogue& cat,
                                                              const std::string& origin) const {
    std::string header = req.get_header_value("Authorization");
    if (header.empty())
        return InvalidToken("missing credentials", origin);
    std::size_t space = header.find(' ');
    std::string scheme = Lower(header.substr(0, space));
    // Without a space, npos + 1 would wrap to 0 and substr would return the whole header as the
    // value, hence the explicit empty string.
    std::string value = space == std::string::npos ? "" : header.substr(space + 1);
    if (scheme == "basic") {
        if (auto caller = basic(value, cat))
            return *caller;
        AuthRefusal refusal = InvalidToken("invalid e-mail or password", origin);
        refusal.code = "unauthorized";
        return refusal;
    }
    if (scheme != "bearer" || value.empty())
        return InvalidToken("unsupported authorization scheme", origin);
    if (ConstantTimeEquals(value, staticToken_)) {
        // adminUserId must name an existing user, because at() throws otherwise.
        const User& admin = cat.users.at(cat.adminUserId);
        Caller caller = CallerFor(admin, AllScopes());
        caller.adminCredential = true;
        return caller;
    }
    if (verifier_) {
        Caller caller;
        switch (verifier_(value, caller)) {
            case TokenState::Valid:
                // Checked on each request, so a token that is still valid stops working once its
                // user is gone.
                if (!cat.users.contains(caller.userId))
                    return InvalidToken("the token's user no longer exists", origin);
                return caller;
            case TokenState::Expired:
                return InvalidToken("the access token expired", origin);
            // Ends in the same refusal as when no verifier is set.
            case TokenState::Unknown:
                break;
        }
    }
    return InvalidToken("the access token is unknown", origin);
}

// Must return at least one challenge, since Api::run sends the first without checking. Its scope
// value tells the client what to ask for.
AuthRefusal Authenticator::missingScope(std::string_view scope, const std::string& origin) {
    std::string s(scope);
    return {
        403,
        "insufficient_scope",
        "the token lacks the scope " + s,
        {"Bearer realm=\"tenantsim\", error=\"insufficient_scope\", error_description=\"the "
         "token lacks the scope " +
         s + "\", scope=\"" + s + "\", resource_metadata=\"" + ResourceMetadata(origin) + "\""}};
}

// The verifier is not asked, so a token it issued gives false even if it belongs to the admin
// user.
bool Authenticator::isAdminCredential(const httplib::Request& req, const Catalogue& cat) const {
    std::string header = req.get_header_value("Authorization");
    std::size_t space = header.find(' ');
    if (space == std::string::npos)
        return false;
    std::string scheme = Lower(header.substr(0, space));
    std::string value = header.substr(space + 1);
    if (scheme == "bearer")
        return ConstantTimeEquals(value, staticToken_);
    if (scheme == "basic")
        if (auto caller = basic(value, cat))
            return caller->adminCredential;
    return false;
}

}  // namespace shelvora::tenantsim
