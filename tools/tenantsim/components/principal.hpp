#pragma once

#include <string>
#include <vector>

namespace shelvora::tenantsim {

// The user a request acts for, with the scopes its credential carries.
struct Principal {
    std::string userId;
    std::string email;
    std::string role;  // admin|librarian|member
    std::vector<std::string> scopes;
};

enum class TokenVerdict { Valid, Unknown, Expired };

struct TokenCheck {
    TokenVerdict verdict = TokenVerdict::Unknown;
    Principal principal;
};

}  // namespace shelvora::tenantsim
