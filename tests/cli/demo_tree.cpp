/*
 * Builds the demo command tree in two variants that differ only in when the sub-commands of a
 * group are added. buildTree creates the groups and hands each to a filler together with the
 * function that adds its leaves; one filler calls that function at once, the other passes it to
 * addCommandsLater and counts the call. As both go through the same functions, their output can be
 * compared text for text.
 */
#include "cli/demo_tree.hpp"

#include <functional>
#include <ostream>

namespace shelvora::cli::testing {
namespace {

// `context use prod` prints `demo context use [prod]`. Arguments are joined by commas without
// quoting, so `a,b` and the pair `a`, `b` look alike.
core::Status echo(Command& cmd, const Args& args) {
    cmd.out() << cmd.commandPath() << " [";
    for (std::size_t i = 0; i < args.size(); ++i)
        cmd.out() << (i > 0 ? "," : "") << args[i];
    cmd.out() << "]\n";
    return {};
}

std::unique_ptr<Command> leaf(std::string use, std::string shortHelp, PositionalArgs args) {
    auto cmd = std::make_unique<Command>();
    cmd->use = std::move(use);
    cmd->shortHelp = std::move(shortHelp);
    cmd->args = std::move(args);
    cmd->run = echo;
    return cmd;
}

// Sets no `run`, so a group cannot run itself and counts as available only through its
// sub-commands.
std::unique_ptr<Command> group(std::string use, std::string shortHelp) {
    auto cmd = std::make_unique<Command>();
    cmd->use = std::move(use);
    cmd->shortHelp = std::move(shortHelp);
    return cmd;
}

// Takes nothing but the command to fill, so that it fits the plain function pointer a filler
// receives and can be kept for a later call.
void addContextCommands(Command& context) {
    Command& set =
        context.addCommand(leaf("set <name>", "Create or update a context", ExactArgs(1)));
    set.flags().addString("host", '\0', "", "tenant host for the context");
    context.addCommand(leaf("list", "List contexts", NoArgs()));
    context.addCommand(leaf("use <name>", "Switch the current context", ExactArgs(1)));
}

void addPublicationsCommands(Command& pubs) {
    Command& list = pubs.addCommand(leaf("list", "List publications", NoArgs()));
    list.flags().addInt("page", '\0', 1, "page number");
    list.flags().addStringArray("filter", '\0', {}, "extra key=value filter (repeatable)");
    list.flags().addString("query", 'q', "", "full-text query");
    list.flags().addBool("all", 'a', false, "fetch every page");
    Command& aggregate =
        pubs.addCommand(leaf("aggregate <type>", "Aggregate publications", RangeArgs(1, 2)));
    // The text after the tab is the description shown in completion; years and languages have
    // none.
    aggregate.validArgs = {"types\tby publication type", "years", "languages"};
}

// `fill` adds a group's sub-commands: at once, or later through addCommandsLater.
using groupFiller = std::function<void(Command&, void (*)(Command&))>;

std::unique_ptr<Command> buildTree(const groupFiller& fill) {
    auto root = group("demo", "Demo program of the command framework");
    root->persistentFlags().addString("output", 'o', "", "output format: table|json");
    root->persistentFlags().addBool("verbose", '\0', false, "enable verbose logging");

    root->addCommand(leaf("version", "Print version", NoArgs()));

    Command& context = root->addCommand(group("context", "Manage contexts"));
    context.aliases = {"ctx"};
    fill(context, addContextCommands);

    Command& pubs = root->addCommand(group("publications", "Manage publications"));
    pubs.aliases = {"pubs"};
    pubs.suggestFor = {"books"};
    fill(pubs, addPublicationsCommands);

    // Neither of these two appears in the command listings, but both are real children that can be
    // looked up by name.
    root->addCommand(leaf("secret", "Hidden command", ArbitraryArgs())).hidden = true;
    root->addCommand(leaf("old", "Deprecated command", ArbitraryArgs())).deprecated =
        "use version instead";
    return root;
}

}  // namespace

std::unique_ptr<Command> BuildDemoTree() {
    return buildTree([](Command& group, void (*add)(Command&)) { add(group); });
}

// The tree keeps a reference to `groupsBuilt`, so the counter has to outlive the last run that may
// build a group.
std::unique_ptr<Command> BuildDeferredDemoTree(int& groupsBuilt) {
    return buildTree([&groupsBuilt](Command& group, void (*add)(Command&)) {
        // `add` is captured by value because it is a parameter of the outer lambda, which has
        // returned by the time the group is built.
        group.addCommandsLater([&groupsBuilt, add](Command& self) {
            ++groupsBuilt;
            add(self);
        });
    });
}

}  // namespace shelvora::cli::testing
