#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "auth/login.hpp"
#include "cli/command.hpp"
#include "cmd/factory.hpp"

namespace shelvora::cmd {

// The context a login is for, from a host as the user wrote it: its first label
// ("acme.shelvora.app" -> "acme", "https://acme.shelvora.app/" -> "acme").
std::string deriveContextName(std::string_view host);

// --context wins; else the current context, unless --host names another tenant than the one
// the current context stores; else the name derived from --host.
std::string chooseContextName(std::string_view contextFlag, std::string_view hostFlag,
                              std::string_view currentName, std::string_view currentHost);

// chooseContextName over the configuration file; a usage error when no name results.
core::Result<std::string> resolveLoginContext(const Factory& factory, std::string_view contextFlag,
                                              std::string_view hostFlag);

// Prompts for e-mail and password on the terminal, then finishBasicLogin.
core::Status runBasicLogin(cli::Command& cmd, const Factory& factory, const std::string& ctxName,
                           const std::string& host);
// Stores the Basic credentials and records the method; no call to the API.
core::Status finishBasicLogin(cli::Command& cmd, const Factory& factory, const std::string& ctxName,
                              const std::string& host, const std::string& email,
                              const std::string& password);

// What checking a new token found: the identity record, the warning for the user, and whether
// the API accepted the token.
struct loginVerification {
    std::string body;
    std::string warning;
    bool verified = false;
};

// Checks the stored token with one identity call (unless environment credentials would answer
// it instead) and reports the login.
core::Status finishLogin(cli::Command& cmd, const Factory& factory, const auth::LoginResult& result,
                         const std::string& ctxName, const std::string& host);

// GET /users/me as the context with auth method "oauth", no retries, at most 10 seconds.
core::Result<std::string> probeIdentity(const cli::Command& cmd, const Factory& factory,
                                        const std::string& ctxName, const std::string& host);

std::vector<std::string> loginLines(const auth::LoginResult& result, std::string_view ctxName,
                                    std::string_view body);
std::string loginJSON(const auth::LoginResult& result, std::string_view ctxName,
                      const loginVerification& verification);

}  // namespace shelvora::cmd
