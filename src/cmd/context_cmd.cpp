/*
 * Builds the `context` command group, whose subcommands create, list, show and switch named
 * configuration contexts. Set, list and use go through the factory's configuration store, while
 * current reads the context already resolved for this run. Each subcommand hands a JSON value and
 * matching text to a result writer: writeActionResult after a change, writeDataResult for a query.
 * Store errors are returned before anything is printed.
 */
#include <fmt/format.h>

#include "cmd/commands.hpp"
#include "cmd/example_hosts.hpp"
#include "cmd/results.hpp"
#include "cmd/run_context.hpp"
#include "core/text.hpp"

namespace shelvora::cmd {

namespace {

// Shared by the empty cases of `list` and `current`, so both point to the same next step.
constexpr const char* kCreateHint = "`shelvora context set <name> --host <host>`";

std::unique_ptr<cli::Command> newContextSetCmd(const Factory& factory) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "set <name>";
    cmd->shortHelp = "Create or update a context (the first one becomes current)";
    cmd->example = fmt::format(
        "  shelvora context set prod --host {}\n  shelvora context set eu --host {} -o json",
        kExampleHost, kExampleHostEU);
    cmd->args = cli::ExactArgs(1);
    // Held by a shared pointer because the flag parser writes to it after this builder has
    // returned and the run callback reads it later.
    auto host = std::make_shared<std::string>();
    cmd->flags().addString(
        host.get(), "host", '\0', "",
        fmt::format("tenant host for the context (e.g. {} or {})", kExampleHost, kExampleHostEU));
    cmd->run = [&factory, host](cli::Command& self, const cli::Args& args) -> core::Status {
        const std::string& name = args[0];
        // The flag's default is empty, so this catches both a missing --host and an explicit
        // --host "". It comes before the store is touched, so nothing is saved in that case.
        if (host->empty())
            return core::Fail("--host is required");
        // Only an output given on this very command line becomes the context's default.
        const auto& given = factory.globals->output;
        // Without -o on the command line an empty output is passed to the store, even if the
        // global option holds some other value.
        std::string output = given.given ? given.value : "";
        if (auto set = factory.configStore().SetContext(name, *host, output); !set)
            return set;
        // The record names only the context and its host; an output stored with them is not
        // echoed.
        nlohmann::ordered_json record{{"name", name}, {"host", *host}};
        return writeActionResult(
            self, record, fmt::format("Context {} set (host {}).", core::Quote(name), *host));
    };
    return cmd;
}

std::unique_ptr<cli::Command> newContextListCmd(const Factory& factory) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "list";
    cmd->example =
        "  shelvora context list\n"
        "  shelvora context list -o json --jq '.[] | select(.current) | .name'";
    cmd->shortHelp = "List configured contexts";
    cmd->args = cli::NoArgs();
    cmd->run = [&factory](cli::Command& self, const cli::Args&) -> core::Status {
        auto list = factory.configStore().ListContexts();
        if (!list)
            return core::Fail(list.error());
        // An empty list is a success. JSON output gets an empty array, so a filter such as `.[]`
        // still works, and the hint appears only in the text lines.
        if (list->names.empty()) {
            return writeDataResult(
                self, nlohmann::ordered_json::array(),
                {fmt::format("No contexts configured. Create one with {}.", kCreateHint)});
        }
        auto items = nlohmann::ordered_json::array();
        std::vector<std::string> lines;
        for (const auto& name : list->names) {
            // The marker keeps names aligned: with "eu" and "prod" configured and "prod" current,
            // the lines are "  eu" and "* prod". If the current name matches none of the listed
            // ones, no line is marked.
            bool current = name == list->current;
            items.push_back({{"name", name}, {"current", current}});
            lines.push_back(std::string(current ? "*" : " ") + " " + name);
        }
        return writeDataResult(self, items, lines);
    };
    return cmd;
}

// Takes no part of the factory: the values come from the run's resolved context, so they can
// differ from what the store holds for that name.
std::unique_ptr<cli::Command> newContextCurrentCmd(const Factory&) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "current";
    cmd->example =
        "  shelvora context current\n"
        "  shelvora context current -o json --jq .host";
    cmd->shortHelp = "Show the current context (with resolved host/output)";
    cmd->args = cli::NoArgs();
    cmd->run = [](cli::Command& self, const cli::Args&) -> core::Status {
        const config::Resolved* resolved = resolvedOf(self);
        // A run without a resolved context and one whose context has no name are treated alike,
        // even if a host was resolved in the second case.
        if (resolved == nullptr || resolved->ContextName.empty()) {
            // The keys stay present with null values, so `--jq .host` yields null rather than
            // meeting a different shape. The command still succeeds.
            nlohmann::ordered_json none{{"name", nullptr}, {"host", nullptr}, {"output", nullptr}};
            return writeDataResult(
                self, none,
                {fmt::format("No current context set. Create one with {}.", kCreateHint)});
        }
        nlohmann::ordered_json record{{"name", resolved->ContextName},
                                      {"host", resolved->Host},
                                      {"output", resolved->Output}};
        return writeDataResult(self, record,
                               {fmt::format("{} (host {}, output {})", resolved->ContextName,
                                            resolved->Host, resolved->Output)});
    };
    return cmd;
}

std::unique_ptr<cli::Command> newContextUseCmd(const Factory& factory) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "use <name>";
    cmd->example = "  shelvora context use eu";
    cmd->shortHelp = "Switch the current context";
    cmd->args = cli::ExactArgs(1);
    cmd->run = [&factory](cli::Command& self, const cli::Args& args) -> core::Status {
        const std::string& name = args[0];
        // The store's error is returned as it is, so the confirmation below is printed only after
        // the switch has succeeded.
        if (auto used = factory.configStore().UseContext(name); !used)
            return used;
        return writeActionResult(self, {{"current", name}},
                                 fmt::format("Switched to context {}.", core::Quote(name)));
    };
    return cmd;
}

}  // namespace

std::unique_ptr<cli::Command> newContextCmd(const Factory& factory) {
    auto cmd = newGroupCmd("context", "Manage configuration contexts (tenant host + defaults)");
    // The subcommands are built inside a callback, not here. It keeps a reference to `factory`, as
    // do the set, list and use callbacks, so the factory must outlive the whole command tree.
    cmd->addCommandsLater([&factory](cli::Command& self) {
        self.addCommand(newContextSetCmd(factory));
        self.addCommand(newContextListCmd(factory));
        self.addCommand(newContextCurrentCmd(factory));
        self.addCommand(newContextUseCmd(factory));
    });
    return cmd;
}

}  // namespace shelvora::cmd
