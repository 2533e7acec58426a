/*
 * Logs the current context out. It hands the stored credentials to the auth layer to be revoked
 * and deleted, then clears the context's auth method and reports. Deletion decides the outcome: if
 * it fails, the command fails, whereas trouble with revocation or with the configuration is only a
 * warning.
 */
#include <fmt/format.h>

#include "auth/logout.hpp"
#include "cmd/api_client.hpp"
#include "cmd/commands.hpp"
#include "cmd/results.hpp"
#include "cmd/run_context.hpp"
#include "cmd/usage.hpp"
#include "core/text.hpp"

namespace shelvora::cmd {

std::unique_ptr<cli::Command> newLogoutCmd(const Factory& factory) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "logout";
    cmd->example =
        "  shelvora logout\n"
        "  shelvora logout -o json";
    cmd->shortHelp = "Log out of the current context (revoke + clear stored credentials)";
    cmd->args = cli::ArbitraryArgs();
    cmd->run = [&factory](cli::Command& self, const cli::Args&) -> core::Status {
        const config::Resolved* resolved = resolvedOf(self);
        // Without a name there is no telling whose credentials to delete.
        if (resolved == nullptr || resolved->ContextName.empty())
            return core::Fail(usageErr("no current context to log out of"));
        const std::string& name = resolved->ContextName;
        const bool debug = factory.globals->debug;
        auth::LogoutOptions options;
        options.Debug = debug;
        options.HTTPClient = oauthClientFor(factory, debug, self.err());
        options.Env = &factory.env;
        auto outcome = auth::logout(self.context(), *factory.tokens(), name, self.err(), options);
        // Checked first: while credentials may still be stored, the auth method must stay and no
        // success may be reported.
        if (outcome.Deletion)
            return core::Fail(*outcome.Deletion);
        if (outcome.Revocation)
            self.err() << "warning: token revocation failed (" << outcome.Revocation->text()
                       << "); it may stay valid server-side until expiry\n";
        // By now the credentials are gone, so a method left behind in the file doesn't undo the
        // logout.
        if (auto cleared = factory.configStore().SetAuthMethod(name, ""); !cleared)
            self.err() << "warning: could not clear stored auth method for context "
                       << core::Quote(name) << " (" << cleared.error().text() << ")\n";
        return writeActionResult(self, {{"context", name}, {"logged_out", true}},
                                 fmt::format("Logged out of context {}", core::Quote(name)));
    };
    return cmd;
}

}  // namespace shelvora::cmd
