/*
 * Runs the login command from its flags to its report. A run settles the context name, then the
 * host, and then either hands over to the Basic login or goes through the browser login, which
 * leaves a stored token. After that the context is marked as "oauth", and one identity call tests
 * the token. Only a refusal by the API or a cancelled run turns that test into a failure; other
 * trouble becomes a warning that appears both on the error stream and in the JSON record.
 */
#include <fmt/format.h>

#include "apierr/apierr.hpp"
#include "auth/errors.hpp"
#include "auth/sources.hpp"
#include "cmd/api_client.hpp"
#include "cmd/commands.hpp"
#include "cmd/example_hosts.hpp"
#include "cmd/login.hpp"
#include "cmd/raw_json_object.hpp"
#include "cmd/results.hpp"
#include "cmd/run_context.hpp"
#include "cmd/usage.hpp"
#include "cmd/whoami.hpp"
#include "core/json_raw.hpp"
#include "core/text.hpp"
#include "output/sanitize.hpp"
#include "platform/local_time.hpp"

namespace shelvora::cmd {

namespace {

// Bounds the identity call so that a slow server can't hold up a login whose token is already
// stored. Running into it yields a warning, not a failure.
constexpr std::chrono::seconds kProbeLimit{10};

constexpr const char* kLoginLongHelp =
    "Log in to a Shelvora tenant.\n"
    "\n"
    "OAuth (default): opens the system browser for an authorization-code + PKCE login,\n"
    "stores the token in the OS keychain, then verifies it with a GET /users/me probe.\n"
    "If the API rejects the token (401/403), login exits non-zero — but the token stays\n"
    "stored so 'shelvora whoami' can inspect it; re-run 'shelvora login' to retry. If\n"
    "verification cannot complete (network error, server error, timeout), login still\n"
    "succeeds with a warning: the token is stored but unverified. If SHELVORA_TOKEN or\n"
    "SHELVORA_USERNAME/SHELVORA_PASSWORD is set, the probe is skipped entirely (with a\n"
    "warning) — those env credentials, not the token just stored, are what API calls\n"
    "would actually use, so probing would verify the wrong thing.\n"
    "\n"
    "--basic stores email+password for v2/legacy hosts instead (no verification probe).";

// Filled by flag parsing and read when the command runs. An empty host or context means that the
// flag was not used.
struct loginOptions {
    std::string host;
    std::string context;
    bool basic = false;
};

// Separates a verdict on the token from trouble on the way. A 401 or 403 gives true; a 500, or an
// error that isn't an APIError, such as a failed connection, gives false and ends as a warning in
// verifyLogin.
bool rejectedByAPI(const core::Error& err) {
    const auto* api = core::As<apierr::APIError>(err);
    return api != nullptr && (api->Status == 401 || api->Status == 403);
}

// The identity check of a new login. A refused token fails the login; anything else that
// keeps the check from finishing only earns a warning, since the token may well be good.
core::Result<loginVerification> verifyLogin(cli::Command& cmd, const Factory& factory,
                                            const std::string& ctxName, const std::string& host) {
    loginVerification v;
    // With these variables set, API calls would carry them instead of the new token, so a
    // successful probe would prove nothing about it. The result stays unverified with an empty
    // body.
    if (auth::envCredential(factory.env)) {
        v.warning =
            "verification skipped: SHELVORA_TOKEN (or SHELVORA_USERNAME/SHELVORA_PASSWORD) is set "
            "and overrides the stored login token for API calls, so the just-stored token was not "
            "verified";
        return v;
    }
    cmd.err() << "Verifying identity…\n";
    auto probed = probeIdentity(cmd, factory, ctxName, host);
    if (!probed) {
        const core::Error& err = probed.error();
        // Tested before the kinds of error below, because an interrupted run also makes the probe
        // fail and would otherwise end as a successful login with a warning. It asks the command's
        // own context, not the one with the time limit, so a probe that merely ran out of time
        // passes this test and gets the warning.
        if (auto cancelled = cmd.context().err())
            return core::Fail(*cancelled);
        if (rejectedByAPI(err))
            return core::Fail(core::Wrap("logged in but the API rejected the token", err));
        // Not a verdict from the API: the client found no stored token to send, so the message
        // points at the keychain.
        if (core::Is(err, auth::ErrNotLoggedIn()))
            v.warning =
                "could not verify identity: the just-stored token could not be read back from "
                "the keychain (" +
                err.text() + ")";
        else
            v.warning =
                "could not verify identity (" + err.text() + "); the token may still be valid";
        return v;
    }
    // Set by the call's success alone. A reply without a usable user record still counts as
    // verified, but carries a warning as well.
    v.verified = true;
    v.body = std::move(*probed);
    if (!userMap(v.body))
        v.warning = "empty or malformed identity response from /users/me";
    return v;
}

// The host to log in to. A context named with --context keeps its own host: a token issued
// by one tenant must never be stored where another tenant's requests would carry it.
core::Result<std::string> loginHost(const cli::Command& cmd, const Factory& factory,
                                    const std::string& ctxName, const std::string& hostFlag) {
    if (!hostFlag.empty())
        return hostFlag;
    auto file = factory.configStore().loadFile();
    if (!file)
        return core::Fail(file.error());
    std::string host;
    // The current context takes the host already resolved for this run; another context takes the
    // one in its file entry. A name that matches neither leaves the host empty and ends in the
    // usage error below.
    if (ctxName == file->CurrentContext) {
        if (const config::Resolved* resolved = resolvedOf(cmd))
            host = resolved->Host;
    } else if (auto it = file->Contexts.find(ctxName); it != file->Contexts.end()) {
        host = it->second.Host;
    }
    if (host.empty())
        return core::Fail(usageErrf("no host; pass --host <{}>", kExampleHost));
    return host;
}

// The order matters: the name is needed to store the host, and both are needed before any
// credentials are requested. Each failing step ends the run, and what earlier steps wrote stays in
// place.
core::Status runLogin(cli::Command& cmd, const Factory& factory, const loginOptions& opts) {
    auto ctxName = resolveLoginContext(factory, opts.context, opts.host);
    if (!ctxName)
        return core::Fail(ctxName.error());
    // With --host, the context is written before the login starts, so it remains even if the
    // browser login then fails or is cancelled.
    if (!opts.host.empty()) {
        if (auto set = factory.configStore().SetContext(*ctxName, opts.host, ""); !set)
            return set;
    }
    auto host = loginHost(cmd, factory, *ctxName, opts.host);
    if (!host)
        return core::Fail(host.error());
    if (opts.basic)
        return runBasicLogin(cmd, factory, *ctxName, *host);

    const bool debug = factory.globals->debug;
    auth::LoginOptions options;
    options.Debug = debug;
    options.Opener = factory.browserOpener;
    options.HTTPClient = oauthClientFor(factory, debug, cmd.err());
    options.Env = &factory.env;
    options.Now = factory.clock;
    auto result =
        auth::Login(cmd.context(), *factory.tokens(), *host, *ctxName, cmd.err(), options);
    if (!result)
        return core::Fail(result.error());
    // Recorded after the token is stored, so a failed login leaves the previous method alone. If
    // the recording itself fails, the token is already there, hence the wording "logged in but
    // failed" and the advice to run the login again.
    if (auto recorded = factory.configStore().SetAuthMethod(*ctxName, "oauth"); !recorded)
        return core::Fail(core::Wrap(
            fmt::format("logged in but failed to record auth method for context {} (re-run "
                        "'shelvora login')",
                        core::Quote(*ctxName)),
            recorded.error()));
    return finishLogin(cmd, factory, *result, *ctxName, *host);
}

}  // namespace

core::Result<std::string> probeIdentity(const cli::Command& cmd, const Factory& factory,
                                        const std::string& ctxName, const std::string& host) {
    // Built by hand rather than taken from the command, because the login may be for a context
    // other than the current one. The fixed "oauth" makes the client use the token just stored.
    config::Resolved resolved{
        .ContextName = ctxName, .Host = host, .Output = "", .AuthMethod = "oauth"};
    auto api = clientForContext(cmd, factory, resolved, /*noRetry=*/true);
    if (!api)
        return core::Fail(api.error());
    // Derived from the command's context, so an interrupt ends the call early too. The limit is
    // released as soon as the reply is in.
    auto [ctx, stop] = core::WithTimeout(cmd.context(), kProbeLimit);
    auto body = api->GetCurrentUser(ctx);
    stop();
    return body;
}

// The text form of the report. Without a readable user in the body, which includes the empty body
// of a skipped or failed probe, it is the first line alone.
std::vector<std::string> loginLines(const auth::LoginResult& result, std::string_view ctxName,
                                    std::string_view body) {
    std::vector<std::string> lines{fmt::format("Logged in to {} (context {}); token valid until {}",
                                               result.Issuer, core::Quote(ctxName),
                                               platform::FormatLocalTime(result.Expiry))};
    // The display name comes from the server, so it is sanitized before it reaches the terminal.
    if (auto user = userMap(body))
        lines.push_back(output::SanitizeLine("Signed in as " + whoamiUserDisplay(*user)));
    return lines;
}

// The JSON form of the report. The user key is present in either case, null when there is no valid
// body, while the warning key appears only when there is something to warn about.
std::string loginJSON(const auth::LoginResult& result, std::string_view ctxName,
                      const loginVerification& verification) {
    rawJSONObject record;
    record.text("context", ctxName)
        .text("issuer", result.Issuer)
        .text("token_expiry", core::FormatRFC3339(result.Expiry));
    const std::string& body = verification.body;
    // The body is inserted as it came, so it must be valid JSON by itself or it would break the
    // record around it.
    if (!body.empty() && core::json::Validate(body).has_value())
        record.raw("user", body);
    else
        record.null("user");
    record.text("verification", verification.verified ? "verified" : "unverified");
    if (!verification.warning.empty())
        record.text("warning", verification.warning);
    return record.str();
}

core::Status finishLogin(cli::Command& cmd, const Factory& factory, const auth::LoginResult& result,
                         const std::string& ctxName, const std::string& host) {
    auto verification = verifyLogin(cmd, factory, ctxName, host);
    if (!verification)
        return core::Fail(verification.error());
    // The warning may quote error text from outside. Cleaning it here, before both uses, gives the
    // error stream and the JSON record the same text.
    verification->warning = output::SanitizeLine(verification->warning);
    if (!verification->warning.empty())
        cmd.err() << "warning: " << verification->warning << '\n';
    return writeRawDataResult(cmd, loginJSON(result, ctxName, *verification),
                              loginLines(result, ctxName, verification->body));
}

std::unique_ptr<cli::Command> newLoginCmd(const Factory& factory) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "login";
    cmd->example = fmt::format(
        "  shelvora login --host {}\n  shelvora login --host {} --context eu\n  shelvora login "
        "--basic",
        kExampleHost, kExampleHostEU);
    cmd->shortHelp = "Log in to a Shelvora tenant (OAuth by default, --basic for email+password)";
    cmd->longHelp = kLoginLongHelp;
    // The flags write through raw pointers into this object. The run function holds a shared
    // reference, which keeps it alive after this function returns.
    auto opts = std::make_shared<loginOptions>();
    cmd->flags().addString(&opts->host, "host", '\0', "",
                           fmt::format("tenant host, e.g. {}", kExampleHost));
    cmd->flags().addString(&opts->context, "context", '\0', "",
                           "context name (default: current, or derived from --host)");
    cmd->flags().addBool(&opts->basic, "basic", '\0', false,
                         "use HTTP Basic (email+password) instead of OAuth");
    // The factory is captured by reference and must outlive the command.
    cmd->run = [&factory, opts](cli::Command& self, const cli::Args&) {
        return runLogin(self, factory, *opts);
    };
    return cmd;
}

}  // namespace shelvora::cmd
