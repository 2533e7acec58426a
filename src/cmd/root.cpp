/*
 * Builds the root of the command tree and the two behaviours its groups share: rejecting an
 * unknown subcommand and printing help. NewRootCmd binds the global flags to the factory's
 * options, attaches the top-level commands and installs a pre-run hook. That hook resolves the
 * configuration, installs the jq filter and stores the result in the command's context, where
 * resolvedOf finds it.
 */
#include "cmd/root.hpp"

#include <fmt/format.h>

#include "apierr/apierr.hpp"
#include "cmd/commands.hpp"
#include "cmd/example_hosts.hpp"
#include "cmd/jq_output.hpp"
#include "cmd/run_context.hpp"
#include "cmd/usage.hpp"
#include "core/text.hpp"

namespace shelvora::cmd {

// An empty argument list passes, so that run can print the group's help. Otherwise only the first
// argument is named in the usage error. With the suggestions a and b the suffix lists each on its
// own tab-indented line; with none the suffix stays empty and the message ends after the command
// path.
core::Status rejectUnknownSubcommand(cli::Command& cmd, const cli::Args& args) {
    if (args.empty())
        return {};
    std::string suffix;
    auto suggestions = cmd.suggestionsFor(args[0]);
    if (!suggestions.empty()) {
        suffix = "\n\nDid you mean this?\n\t" + fmt::format("{}", fmt::join(suggestions, "\n\t"));
    }
    return core::Fail(usageErrf("unknown command {} for {}{}", core::Quote(args[0]),
                                core::Quote(cmd.commandPath()), suffix));
}

namespace {

core::Status printHelp(cli::Command& cmd, const cli::Args&) {
    cmd.printHelp(cmd.out());
    return {};
}

// Loads the configuration before every command and leaves it in the command's context. The
// loader asks for flags by name over the command's whole flag set, because besides the global
// --output a command's own --host (context set) takes part in the resolution.
core::Status loadConfiguration(const Factory& factory, cli::Command& cmd) {
    // The value and the changed mark travel together, so the loader can tell a typed flag from a
    // default. A flag the command does not have yields nullopt, which is different from one that
    // exists but was not given.
    config::FlagLookup flags = [&cmd](std::string_view name) -> std::optional<config::FlagSetting> {
        auto flag = cmd.lookupFlag(name);
        if (!flag)
            return std::nullopt;
        return config::FlagSetting{flag->value, flag->changed};
    };
    auto resolved = factory.configStore().Load(&flags);
    if (!resolved)
        return core::Fail(resolved.error());
    // The filter reads the resolved configuration, so it must be installed before the next step
    // moves that object away. If it fails, the context stays as it was.
    if (auto filtered = installJQFilter(factory, cmd, *resolved); !filtered)
        return filtered;
    // The new context is derived from the current one, so values stored earlier stay reachable.
    cmd.setContext(cmd.context().withValue(resolvedKey, std::move(*resolved)));
    return {};
}

}  // namespace

// args and run belong together here: the first lets through only an empty argument list, the
// second answers it with help. A caller adds its subcommands to the returned command.
std::unique_ptr<cli::Command> newGroupCmd(std::string name, std::string shortHelp) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = std::move(name);
    cmd->shortHelp = std::move(shortHelp);
    cmd->args = rejectUnknownSubcommand;
    cmd->run = printHelp;
    cmd->suggestionsMinimumDistance = 2;
    return cmd;
}

// The hook keeps a reference to the factory and the flags write into its globals, so both must
// outlive the returned tree. The globals pointer is dereferenced at once and must not be null.
std::unique_ptr<cli::Command> NewRootCmd(const Factory& factory) {
    auto root =
        newGroupCmd("shelvora", "Command-line interface for the Shelvora library-management SaaS");
    root->silenceErrors = true;
    root->silenceUsage = true;
    // A flag that fails to parse gets the same usage error class as an unknown subcommand.
    root->flagErrorFunc = [](cli::Command&, const core::Error& err) {
        return apierr::NewUsageError(err);
    };
    root->persistentPreRun = [&factory](cli::Command& cmd, const cli::Args&) {
        return loadConfiguration(factory, cmd);
    };
    GlobalOptions& globals = *factory.globals;
    auto& flags = root->persistentFlags();
    // The default is empty, not "table", and nothing here checks the value against the two
    // formats.
    flags.addString(&globals.output, "output", 'o', "", "output format: table|json");
    flags.addBool(&globals.verbose, "verbose", '\0', false, "enable verbose logging");
    flags.addBool(&globals.debug, "debug", '\0', false,
                  "dump requests/responses with secrets redacted");
    flags.addString(
        &globals.jq, "jq", '\0', "",
        "filter JSON output through a jq expression; strings print raw (implies -o json)");

    root->addCommand(newVersionCmd(factory));
    root->addCommand(newContextCmd(factory));
    root->addCommand(newPublicationsCmd(factory));
    root->addCommand(newAuthoritiesCmd(factory));
    root->addCommand(newCollectionsCmd(factory));
    root->addCommand(newHardCopiesCmd(factory));
    root->addCommand(newHardCopyLocationsCmd(factory));
    root->addCommand(newTasksCmd(factory));
    root->addCommand(newAssetsCmd(factory));
    root->addCommand(newUsersCmd(factory));
    root->addCommand(newBackupCmd(factory));
    root->addCommand(newTelemetryCmd(factory));
    root->addCommand(newLoginCmd(factory));
    root->addCommand(newLogoutCmd(factory));
    root->addCommand(newWhoamiCmd(factory));
    root->addCommand(newManCmd(factory));
    // The std::string comes first because two plain character pointers cannot be joined with +.
    root->example = std::string("  shelvora context set prod --host ") + kExampleHost +
                    "\n"
                    "  shelvora login\n"
                    "  shelvora publications list -q \"graph theory\"\n"
                    "  shelvora publications list --all --jq .title\n"
                    "  shelvora backup create ~/backups/acme";
    return root;
}

}  // namespace shelvora::cmd
