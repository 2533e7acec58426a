/*
 * Reports who the current context is logged in as. The command gathers everything into one
 * whoamiFacts value: context, stored credentials, and the reply of the identity request.
 * whoamiLines and whoamiJSON then turn those facts into text or JSON without further requests.
 * Problems with credentials or identity are recorded as facts and shown in the report, so only a
 * missing context or a failed write ends the command with an error.
 */
#include "cmd/whoami.hpp"

#include <fmt/format.h>

#include "cmd/api_client.hpp"
#include "cmd/commands.hpp"
#include "cmd/raw_json_object.hpp"
#include "cmd/record_text.hpp"
#include "cmd/results.hpp"
#include "cmd/run_context.hpp"
#include "cmd/usage.hpp"
#include "core/json_raw.hpp"
#include "output/sanitize.hpp"
#include "output/value.hpp"

namespace shelvora::cmd {

namespace {

constexpr std::chrono::seconds kIdentityLimit{15};

// A missing key and a value that is not a string both give an empty string, so callers need only
// one test.
std::string textMember(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

// The time as written in the record, in its own offset: "UTC" for the records login and
// refresh write, the offset ("+0200") for anything else.
std::string storedTimeText(const core::ZonedTime& t) {
    const core::CivilTime c = core::Civil(t);
    std::string zone = "UTC";
    if (t.offsetSeconds != 0) {
        // The sign is written separately, so the parts are computed from the absolute value. An
        // offset of -12600 seconds is 210 minutes, giving 3 hours and 30 minutes and the text
        // "-0330".
        const int minutes = std::abs(t.offsetSeconds) / 60;
        zone = fmt::format("{}{:02}{:02}", t.offsetSeconds < 0 ? '-' : '+', minutes / 60,
                           minutes % 60);
    }
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02} {}", c.year, c.month, c.day, c.hour, c.minute,
                       zone);
}

std::optional<nlohmann::json> accountOf(const nlohmann::json& user) {
    auto it = user.find("account");
    if (it == user.end() || !it->is_object())
        return std::nullopt;
    return *it;
}

}  // namespace

// The request gets a deadline of its own on top of the command's context, so a slow server holds
// up the report for 15 seconds at most. stop ends the timer once the reply is in, whether it
// succeeded or failed.
core::Result<std::string> fetchCurrentUser(const cli::Command& cmd, const Factory& factory) {
    auto api = clientFor(cmd, factory);
    if (!api)
        return core::Fail(api.error());
    auto [ctx, stop] = core::WithTimeout(cmd.context(), kIdentityLimit);
    auto body = api->GetCurrentUser(ctx);
    stop();
    return body;
}

std::optional<nlohmann::json> userMap(std::string_view body) {
    if (body.empty())
        return std::nullopt;
    // With exceptions off, broken JSON yields a discarded value, which is not an object either.
    // The one test below therefore covers both malformed text and valid JSON of another kind.
    auto decoded = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (!decoded.is_object())
        return std::nullopt;
    return decoded;
}

std::string whoamiUserDisplay(const nlohmann::json& user) {
    std::string name = userDisplayName(user);
    std::string email = textMember(user, "email");
    // userDisplayName falls back to the email when there is no name; the comparison prevents the
    // address from appearing twice.
    if (!email.empty() && email != name)
        return name + " <" + email + ">";
    return name;
}

std::vector<std::string> whoamiIdentityLines(std::string_view body,
                                             const std::optional<core::Error>& err) {
    auto user = userMap(body);
    if (!user) {
        // The request's own error explains most and comes first. A body that arrived but could not
        // be used is "malformed response"; with neither error nor body the reason is "unknown".
        std::string why = err ? err->text() : !body.empty() ? "malformed response" : "unknown";
        return {"User:    unavailable (" + why + ")"};
    }
    std::vector<std::string> lines{"User:    " + whoamiUserDisplay(*user)};
    if (auto account = accountOf(*user)) {
        std::string name = textMember(*account, "name");
        std::string subdomain = textMember(*account, "subdomain");
        // The account line depends on the name; a subdomain is only added in brackets behind it.
        if (!name.empty())
            lines.push_back(subdomain.empty() ? "Account: " + name
                                              : "Account: " + name + " (" + subdomain + ")");
    }
    auto roles = user->find("roles");
    if (roles != user->end()) {
        if (std::string joined = output::JoinStrings(*roles, ", "); !joined.empty())
            lines.push_back("Roles:   " + joined);
    }
    return lines;
}

// The comparison uses the instant, while the printed time keeps the offset it was stored with. A
// missing expiry is reported as unknown, not as expired.
std::string whoamiTokenLine(const std::optional<core::ZonedTime>& expiry, core::SystemTime now) {
    if (!expiry)
        return "Token:   present (expiry unknown)";
    if (now > expiry->instant)
        return "Token:   expired " + storedTimeText(*expiry) + " (will refresh on next use)";
    return "Token:   valid until " + storedTimeText(*expiry);
}

std::vector<std::string> whoamiRawLines(const whoamiFacts& facts) {
    std::vector<std::string> lines{"Context: " + facts.context, "Host:    " + facts.host};
    // When the credentials could not be read, it is not known whether the user is logged in. This
    // test must come before the one on loggedIn, which would otherwise report "not logged in".
    if (facts.credentialError) {
        lines.push_back("Status:  error reading stored credentials: " +
                        facts.credentialError->text());
        return lines;
    }
    if (!facts.loggedIn) {
        lines.emplace_back("Status:  not logged in (run `shelvora login`)");
        return lines;
    }
    lines.push_back("Method:  " + (facts.method.empty() ? std::string("-") : facts.method));
    for (auto& line : whoamiIdentityLines(facts.body, facts.identityError))
        lines.push_back(std::move(line));
    // Only oauth logins get a token line; the other methods end with the identity lines.
    if (facts.method == "oauth")
        lines.push_back(whoamiTokenLine(facts.expiry, facts.now));
    return lines;
}

// Cleaning runs over the finished list, so server replies, error texts and configuration values
// all pass through it, and a line added to whoamiRawLines is covered without extra work.
std::vector<std::string> whoamiLines(const whoamiFacts& facts) {
    auto lines = whoamiRawLines(facts);
    for (auto& line : lines)
        line = output::SanitizeLine(line);
    return lines;
}

// Mirrors the branches of whoamiRawLines. The method, token and user keys are present in every
// branch, with null where there is nothing to tell, so a jq expression can rely on them.
std::string whoamiJSON(const whoamiFacts& facts) {
    rawJSONObject record;
    record.text("context", facts.context).text("host", facts.host);
    if (facts.credentialError) {
        record.null("method").null("token").null("user");
        record.text("status", "credential_read_error").text("error", facts.credentialError->text());
        return record.str();
    }
    if (!facts.loggedIn) {
        record.null("method").null("token").null("user").text("status", "not_logged_in");
        return record.str();
    }
    record.text("method", facts.method);
    if (facts.method == "oauth") {
        rawJSONObject token;
        if (facts.expiry)
            token.text("expiry", core::FormatRFC3339(facts.expiry->instant));
        // Without a known expiry the expiry key is left out and valid is false.
        token.boolean("valid", facts.expiry && facts.now < facts.expiry->instant);
        record.raw("token", token.str());
    } else {
        record.null("token");
    }
    // The body is inserted as raw text to keep the server's bytes, so it must be checked first:
    // one malformed reply would break the whole record.
    const bool userShown = !facts.body.empty() && core::json::Validate(facts.body).has_value();
    if (userShown)
        record.raw("user", facts.body);
    else
        record.null("user");
    // The request error wins over the malformed notice. An empty body without an error leaves user
    // null and adds no error key.
    if (!userShown && facts.identityError)
        record.text("error", facts.identityError->text());
    else if (!userShown && !facts.body.empty())
        record.text("error", "malformed identity response from /users/me");
    return record.str();
}

std::unique_ptr<cli::Command> newWhoamiCmd(const Factory& factory) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "whoami";
    cmd->example =
        "  shelvora whoami\n"
        "  shelvora whoami -o json --jq .user.email";
    cmd->shortHelp = "Show the current context, identity, auth method, and token validity";
    cmd->args = cli::ArbitraryArgs();
    cmd->run = [&factory](cli::Command& self, const cli::Args&) -> core::Status {
        const config::Resolved* resolved = resolvedOf(self);
        // A null pointer means that the pre-run hook stored nothing; an empty name means that no
        // context is selected. Both get the same advice.
        if (resolved == nullptr || resolved->ContextName.empty())
            return core::Fail(usageErr("no current context; run `shelvora login`"));
        // The current time is read once, so the text and the JSON judge the token by the same
        // moment.
        whoamiFacts facts{.context = resolved->ContextName,
                          .host = resolved->Host,
                          .method = resolved->AuthMethod,
                          .now = factory.now()};
        // There are three outcomes: a read error is kept as a fact, a record with an access token
        // or a username counts as logged in, and anything else leaves loggedIn unset. The identity
        // request is made only in the second case.
        auto loaded = factory.tokens()->Load(resolved->ContextName);
        if (!loaded) {
            facts.credentialError = loaded.error();
        } else if (loaded->found &&
                   (!loaded->blob.AccessToken.empty() || !loaded->blob.Username.empty())) {
            facts.loggedIn = true;
            if (!loaded->blob.Expiry.empty())
                facts.expiry = core::ParseRFC3339Zoned(loaded->blob.Expiry);
            // A failed identity request does not fail the command; the method and the token state
            // are still worth showing.
            auto body = fetchCurrentUser(self, factory);
            if (body)
                facts.body = std::move(*body);
            else
                facts.identityError = body.error();
        }
        return writeRawDataResult(self, whoamiJSON(facts), whoamiLines(facts));
    };
    return cmd;
}

}  // namespace shelvora::cmd
