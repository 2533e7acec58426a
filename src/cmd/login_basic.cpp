/*
 * Signs a user in with an e-mail and password instead of OAuth. The prompting half reads both from
 * the terminal and hands them to the storing half, which can also be called directly with known
 * values. Storing saves the credentials under the context's name and then marks that context as
 * "basic" in the configuration.
 */
#include <fmt/format.h>

#include <istream>

#include "auth/token_blob.hpp"
#include "cmd/login.hpp"
#include "cmd/results.hpp"
#include "cmd/usage.hpp"
#include "core/text.hpp"

namespace shelvora::cmd {

core::Status runBasicLogin(cli::Command& cmd, const Factory& factory, const std::string& ctxName,
                           const std::string& host) {
    // A password typed where it echoes, or read from a file, is a secret in the clear.
    if (!factory.stdinIsTerminal())
        return core::Fail(
            usageErr("--basic needs an interactive terminal; for CI set SHELVORA_USERNAME + "
                     "SHELVORA_PASSWORD"));
    // Prompts go to the error stream, so standard output carries just the final result.
    cmd.err() << "Email: " << std::flush;
    std::string line;
    std::getline(cmd.in(), line);
    // No line break: the input ended (or broke off) first.
    const bool ended = !cmd.in().good();
    // Trimmed first, so an e-mail of blanks alone counts as missing.
    std::string email(core::TrimSpace(line));
    if (email.empty()) {
        if (ended)
            return core::Fail(usageErrWrapping("email is required: EOF", core::Error("EOF")));
        return core::Fail(usageErr("email is required"));
    }
    auto password =
        factory.readPassword(cmd.context(), [&cmd] { cmd.err() << "Password: " << std::flush; });
    // Ends the prompt's line, also when reading the password failed, so an error message starts on
    // a fresh line.
    cmd.err() << '\n';
    if (!password)
        return core::Fail(password.error());
    return finishBasicLogin(cmd, factory, ctxName, host, email, *password);
}

core::Status finishBasicLogin(cli::Command& cmd, const Factory& factory, const std::string& ctxName,
                              const std::string& host, const std::string& email,
                              const std::string& password) {
    auth::TokenBlob record;
    record.V = 1;
    record.Username = email;
    record.Password = password;
    // Credentials first, method second: if saving fails, the context keeps the auth method it had.
    if (auto saved = factory.tokens()->Save(ctxName, record); !saved)
        return saved;
    if (auto recorded = factory.configStore().SetAuthMethod(ctxName, "basic"); !recorded)
        return recorded;
    nlohmann::ordered_json result{{"context", ctxName}, {"auth_method", "basic"}, {"host", host}};
    return writeActionResult(
        cmd, result,
        fmt::format("Stored Basic credentials for context {} ({})", core::Quote(ctxName), host));
}

}  // namespace shelvora::cmd
