/*
 * Turns the command line, environment, stored choice and kind of build into one yes or no with its
 * reason, and words that answer for the telemetry commands. Decide is a chain of early returns, so
 * the order of its tests is the precedence. DecideForCommand feeds it a freshly loaded
 * configuration, and the reason then travels inside the Decision to the text and JSON output.
 */
#include "telemetry/consent.hpp"

#include "core/text.hpp"

namespace shelvora::telemetry {
namespace {

std::string normalised(std::string_view text) {
    return core::ToLowerAscii(core::TrimSpace(text));
}

}  // namespace

bool IsCompletionRun(const std::vector<std::string>& args) {
    return args.size() >= 2 &&
           (args[1] == "__complete" || args[1] == "__completeNoDesc" || args[1] == "completion");
}

bool truthy(std::string_view text) {
    auto value = normalised(text);
    return value == "1" || value == "on" || value == "yes" || value == "true";
}

Decision Decide(const std::vector<std::string>& args, const core::Env& env,
                std::optional<bool> stored, const core::Error* readError,
                const ExportSettings& build) {
    if (IsCompletionRun(args))
        return {false, "completion invocation"};
    // Any non-empty value counts, even "0". The next variable must read as true, so
    // SHELVORA_TELEMETRY_DISABLED=0 disables nothing.
    if (!env.value("DO_NOT_TRACK").empty())
        return {false, "DO_NOT_TRACK is set"};
    if (truthy(env.value("SHELVORA_TELEMETRY_DISABLED")))
        return {false, "SHELVORA_TELEMETRY_DISABLED is set"};
    // Only an "off" word acts at this point. An "on" word waits for the last test, so it cannot
    // override an unreadable configuration or a stored refusal.
    auto forced = normalised(env.value("SHELVORA_TELEMETRY"));
    if (forced == "0" || forced == "no" || forced == "off" || forced == "false")
        return {false, "SHELVORA_TELEMETRY=" + forced};
    if (readError != nullptr)
        return {false, "config unreadable (telemetry fails closed)"};
    // An optional without a value does not equal false, so a user who never chose falls through to
    // the build's default. A stored true falls through as well and does not by itself switch on a
    // development build.
    if (stored == false)
        return {false, "disabled in config; `shelvora telemetry on` re-enables"};
    if (build.release())
        return {true, "enabled (release build); `shelvora telemetry off` disables"};
    if (truthy(forced))
        return {true, "forced by SHELVORA_TELEMETRY=on (dev build)"};
    return {false, "dev build without embedded key (SHELVORA_TELEMETRY=on forces)"};
}

Decision DecideForCommand(const core::Env& env, const config::Store& store,
                          const ExportSettings& build) {
    auto file = store.loadFile();
    if (!file)
        return Decide({"shelvora"}, env, std::nullopt, &file.error(), build);
    return Decide({"shelvora"}, env, file->Telemetry, nullptr, build);
}

nlohmann::ordered_json telemetryJSON(const Decision& decision) {
    nlohmann::ordered_json out;
    out["enabled"] = decision.enabled;
    out["reason"] = decision.reason;
    return out;
}

std::string StatusLine(const Decision& decision) {
    return std::string("telemetry: ") + (decision.enabled ? "enabled" : "disabled") + " — " +
           decision.reason;
}

std::string EnabledText(const Decision& decision) {
    if (decision.enabled)
        return "telemetry enabled";
    return "telemetry enabled (currently inactive: " + decision.reason + ")";
}

}  // namespace shelvora::telemetry
