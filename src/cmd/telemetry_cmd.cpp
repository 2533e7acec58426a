/*
 * Shows the telemetry decision and changes the stored choice. All three subcommands report through
 * currentDecision, which weighs the environment together with the stored file, so status, on and
 * off give their answer from the same source.
 */
#include "cmd/commands.hpp"
#include "cmd/results.hpp"
#include "telemetry/consent.hpp"

namespace shelvora::cmd {

namespace {

// The decision as this run's environment and the stored file give it now.
telemetry::Decision currentDecision(const Factory& factory) {
    return telemetry::DecideForCommand(factory.env, factory.configStore());
}

std::unique_ptr<cli::Command> newTelemetryStatusCmd(const Factory& factory) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "status";
    cmd->example =
        "  shelvora telemetry status\n"
        "  shelvora telemetry status -o json --jq .enabled";
    cmd->shortHelp = "Show whether telemetry is enabled and why";
    cmd->args = cli::NoArgs();
    cmd->run = [&factory](cli::Command& self, const cli::Args&) -> core::Status {
        auto decision = currentDecision(factory);
        // The text line and the JSON come from one decision, so they cannot disagree. The line is
        // the requested data and goes to standard output.
        return writeDataResult(self, telemetry::telemetryJSON(decision),
                               {telemetry::StatusLine(decision)});
    };
    return cmd;
}

// `telemetry on` and `telemetry off`: store the choice, then report the decision it leads to.
std::unique_ptr<cli::Command> newTelemetryChoiceCmd(const Factory& factory, bool enable) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = enable ? "on" : "off";
    cmd->example = enable ? "  shelvora telemetry on" : "  shelvora telemetry off";
    cmd->shortHelp = enable ? "Enable telemetry (persisted in config.yaml)"
                            : "Disable telemetry (persisted in config.yaml)";
    cmd->args = cli::NoArgs();
    cmd->run = [&factory, enable](cli::Command& self, const cli::Args&) -> core::Status {
        // If the choice cannot be stored, the command ends here and does not report a change that
        // did not happen.
        if (auto stored = factory.configStore().SetTelemetry(enable); !stored)
            return stored;
        // The decision is taken again after the write, because the environment counts too. The
        // JSON therefore shows the outcome, not merely the choice just made.
        auto decision = currentDecision(factory);
        std::string text =
            enable ? telemetry::EnabledText(decision) : std::string(telemetry::kDisabledText);
        return writeActionResult(self, telemetry::telemetryJSON(decision), text);
    };
    return cmd;
}

}  // namespace

std::unique_ptr<cli::Command> newTelemetryCmd(const Factory& factory) {
    auto cmd = newGroupCmd("telemetry", "Show or change anonymous usage telemetry");
    cmd->longHelp =
        "Anonymous usage telemetry (cli#40): command name, CLI version, duration,\n"
        "error class, HTTP status, tenant API host — never arguments, queries, IDs,\n"
        "bodies, or credentials. See the README section \"Telemetry\".";
    // The callback is kept by the command and refers to the factory, which must still exist when
    // the subcommands are added.
    cmd->addCommandsLater([&factory](cli::Command& self) {
        self.addCommand(newTelemetryStatusCmd(factory));
        self.addCommand(newTelemetryChoiceCmd(factory, true));
        self.addCommand(newTelemetryChoiceCmd(factory, false));
    });
    return cmd;
}

}  // namespace shelvora::cmd
