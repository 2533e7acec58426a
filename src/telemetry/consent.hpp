#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "core/env.hpp"
#include "core/error.hpp"
#include "telemetry/export_settings.hpp"

namespace shelvora::telemetry {

// Whether this run sends telemetry, and why, in words for `telemetry status`.
struct Decision {
    bool enabled = false;
    std::string reason;
};

// After trimming and lower-casing: "1", "on", "yes" or "true".
bool truthy(std::string_view text);

// Whether the first word after the program name asks for shell completion; such runs never
// send telemetry.
bool IsCompletionRun(const std::vector<std::string>& args);

// The first rule that applies decides: completion runs, DO_NOT_TRACK,
// SHELVORA_TELEMETRY_DISABLED, SHELVORA_TELEMETRY turned off, an unreadable configuration
// (fails closed), the stored choice, a release build, SHELVORA_TELEMETRY forcing it on in a
// development build. `args` are the process arguments with the program name first.
Decision Decide(const std::vector<std::string>& args, const core::Env& env,
                std::optional<bool> stored, const core::Error* readError,
                const ExportSettings& build = CompiledExportSettings());

// The decision the telemetry commands report: the configuration file as stored now, the real
// environment, and a command line that is never a completion run.
Decision DecideForCommand(const core::Env& env, const config::Store& store,
                          const ExportSettings& build = CompiledExportSettings());

// The JSON result of the telemetry commands: {"enabled": ..., "reason": ...}.
nlohmann::ordered_json telemetryJSON(const Decision& decision);

// "telemetry: enabled — <reason>" (or disabled), the line of `telemetry status`.
std::string StatusLine(const Decision& decision);
// What `telemetry on` reports once the choice is stored.
std::string EnabledText(const Decision& decision);
// What `telemetry off` reports once the choice is stored.
inline constexpr std::string_view kDisabledText = "telemetry disabled";

}  // namespace shelvora::telemetry
