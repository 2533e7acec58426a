#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <httplib.h>

#include "tenantsim/catalogue.hpp"

namespace shelvora::tenantsim {

// Scopes: reading and writing the catalogue (publications, authorities, collections, hard
// copies, locations, assets), the user accounts, and the tasks. The static token and HTTP
// Basic carry all six; OAuth tokens carry what the authorization server granted.
inline constexpr std::string_view kLibraryRead = "library:read";
inline constexpr std::string_view kLibraryWrite = "library:write";
inline constexpr std::string_view kUsersRead = "users:read";
inline constexpr std::string_view kUsersWrite = "users:write";
inline constexpr std::string_view kTasksRead = "tasks:read";
inline constexpr std::string_view kTasksWrite = "tasks:write";
std::vector<std::string> AllScopes();

// Who is calling, as far as the API is concerned.
struct Caller {
    int64_t userId = 0;
    std::string email;
    std::string role;  // admin | librarian | member
    std::vector<std::string> scopes;
    bool adminCredential = false;  // the static token or the admin's Basic login

    bool hasScope(std::string_view scope) const;
    bool isStaff() const { return role == "admin" || role == "librarian"; }
};

std::string RoleOf(const User& user);

enum class TokenState { Valid, Unknown, Expired };
// Checks a token issued by the authorization server; fills the caller when valid.
using TokenVerifier = std::function<TokenState(std::string_view token, Caller& caller)>;

struct AuthRefusal {
    int status;
    std::string code;
    std::string message;
    std::vector<std::string> challenges;  // WWW-Authenticate values
};

class Authenticator {
  public:
    explicit Authenticator(std::string staticToken) : staticToken_(std::move(staticToken)) {}
    void setTokenVerifier(TokenVerifier verifier) { verifier_ = std::move(verifier); }
    const std::string& staticToken() const { return staticToken_; }

    // `origin` is the scheme and host the request reached, for the resource metadata URL.
    std::variant<Caller, AuthRefusal> authenticate(const httplib::Request& req,
                                                   const Catalogue& cat,
                                                   const std::string& origin) const;
    // 403 for a caller whose token lacks `scope`.
    static AuthRefusal missingScope(std::string_view scope, const std::string& origin);
    // The static token or the admin user's Basic credential: what the /_sim routes accept.
    bool isAdminCredential(const httplib::Request& req, const Catalogue& cat) const;

  private:
    std::optional<Caller> basic(std::string_view encoded, const Catalogue& cat) const;
    std::string staticToken_;
    TokenVerifier verifier_;
};

}  // namespace shelvora::tenantsim
