/*
 * Builds the get, create, update, delete and list subcommands of a resource group from one
 * resource description. A run handler makes the API client first, then assembles the body or asks
 * for confirmation where needed, calls the operation stored in the description, and prints the
 * outcome. Handlers share the description through a shared_ptr but hold the factory by reference,
 * so the factory must outlive the command tree. A group is filled either at once by
 * resource::command or through a deferred callback by newResourceGroupCmd; both end in
 * addResourceCommands.
 */
#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "cmd/api_client.hpp"
#include "cmd/commands.hpp"
#include "cmd/resource.hpp"
#include "cmd/results.hpp"
#include "cmd/write_body.hpp"
#include "platform/process_streams.hpp"

namespace shelvora::cmd {

namespace {

// Binds -f, --set and --edit; the editor comes from the environment when the command runs.
void addWriteFlags(cli::Command& cmd, writeSources& opts, std::string editHelp) {
    auto& flags = cmd.flags();
    flags.addString(&opts.file, "file", 'f', "", "JSON file with the request body; '-' for stdin");
    flags.addStringArray(&opts.sets, "set", '\0', {},
                         "override a field: key=value (dotted/indexed paths; string values)");
    flags.addBool(&opts.edit, "edit", '\0', false, std::move(editHelp));
}

// The body of a create or update, assembled from the command line and shaped for sending.
core::Result<std::string> writeBodyFor(cli::Command& cmd, const Factory& factory,
                                       writeSources sources, const api::Schema* schema,
                                       dtoshape::WriteMode mode) {
    // Set on the by-value copy, so the options bound to the flags stay as the parser left them.
    sources.editor = factory.env.value("EDITOR");
    auto operation = mode == dtoshape::WriteMode::Create ? "create" : "update";
    auto assembled = assembleWriteBody({cmd.in(), platform::DescriptorOf(cmd.in()), cmd.context()},
                                       sources, operation);
    if (!assembled)
        return core::Fail(assembled.error());
    // Shaping works on the finished text, so it also covers fields that came from --set or the
    // editor.
    return shapeWriteBody(*assembled, schema, cmd.err(), mode);
}

// Makes the "resource" value of the delete summary: "hard copy" becomes "hard_copy". Only spaces
// change, so "hard-copy location" becomes "hard-copy_location".
std::string resourceKey(std::string_view single) {
    std::string key(single);
    std::ranges::replace(key, ' ', '_');
    return key;
}

// "hard copy" → "hard-copy", for file names in examples.
std::string exampleFile(std::string_view single) {
    std::string name(single);
    std::ranges::replace(name, ' ', '-');
    return name;
}

}  // namespace

std::unique_ptr<cli::Command> newGetCmd(const Factory& factory,
                                        const std::shared_ptr<const resource>& res) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "get <id>";
    cmd->example = fmt::format("  shelvora {0} get 42\n  shelvora {0} get 42 -o json > {1}.json",
                               res->name, exampleFile(res->single));
    cmd->shortHelp = fmt::format("Get a {} by id", res->single);
    // The handler reads args[0] without a check and relies on this rule to turn away any other
    // argument count.
    cmd->args = cli::ExactArgs(1);
    cmd->run = [&factory, res](cli::Command& self, const cli::Args& args) -> core::Status {
        auto api = clientFor(self, factory);
        if (!api)
            return core::Fail(api.error());
        // The stored operation can be a pointer to a client member function, as for hard copies;
        // std::invoke then takes *api as the object. The id is passed on as typed, with no check
        // here that it is a number.
        auto record = std::invoke(res->get, *api, self.context(), args[0]);
        if (!record)
            return core::Fail(record.error());
        return render(self, factory, *record, res->detail);
    };
    return cmd;
}

std::unique_ptr<cli::Command> newCreateCmd(const Factory& factory,
                                           const std::shared_ptr<const resource>& res) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "create";
    cmd->example = fmt::format("  shelvora {0} create -f {1}.json\n  shelvora {0} create --edit",
                               res->name, exampleFile(res->single));
    cmd->shortHelp =
        fmt::format("Create a {} from JSON (-f/stdin), --set overrides, or --edit", res->single);
    cmd->args = cli::NoArgs();
    // The flags keep raw pointers into this object and are filled after this function has
    // returned. The handler's captured shared_ptr keeps it alive until then.
    auto opts = std::make_shared<writeSources>();
    addWriteFlags(*cmd, *opts, "open the request body in $EDITOR before submitting");
    cmd->run = [&factory, res, opts](cli::Command& self, const cli::Args&) -> core::Status {
        // The client comes before the body, so a run that cannot get one stops before it reads
        // standard input or opens an editor.
        auto api = clientFor(self, factory);
        if (!api)
            return core::Fail(api.error());
        auto body = writeBodyFor(self, factory, *opts, res->createReq, dtoshape::WriteMode::Create);
        if (!body)
            return core::Fail(body.error());
        auto record = std::invoke(res->create, *api, self.context(), std::move(*body));
        if (!record)
            return core::Fail(record.error());
        return render(self, factory, *record, res->detail);
    };
    return cmd;
}

std::unique_ptr<cli::Command> newUpdateCmd(const Factory& factory,
                                           const std::shared_ptr<const resource>& res) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "update <id>";
    cmd->example =
        fmt::format("  shelvora {0} update 42 -f {1}.json\n  shelvora {0} update 42 --edit",
                    res->name, exampleFile(res->single));
    cmd->shortHelp =
        fmt::format("Update a {} from JSON (-f/stdin), --set overrides, or --edit", res->single);
    cmd->args = cli::ExactArgs(1);
    auto opts = std::make_shared<writeSources>();
    addWriteFlags(*cmd, *opts,
                  "open the request body in $EDITOR before submitting (seeds an EMPTY buffer; "
                  "pass -f to seed from a file)");
    cmd->run = [&factory, res, opts](cli::Command& self, const cli::Args& args) -> core::Status {
        auto api = clientFor(self, factory);
        if (!api)
            return core::Fail(api.error());
        // The current record is not fetched here; the body comes from the flags alone, shaped by
        // the update schema and mode rather than those of create.
        auto body = writeBodyFor(self, factory, *opts, res->updateReq, dtoshape::WriteMode::Update);
        if (!body)
            return core::Fail(body.error());
        auto record = std::invoke(res->update, *api, self.context(), args[0], std::move(*body));
        if (!record)
            return core::Fail(record.error());
        return render(self, factory, *record, res->detail);
    };
    return cmd;
}

std::unique_ptr<cli::Command> newDeleteCmd(const Factory& factory,
                                           const std::shared_ptr<const resource>& res) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "delete <id>";
    cmd->example =
        fmt::format("  shelvora {0} delete 42\n  shelvora {0} delete 42 --yes -o json", res->name);
    cmd->shortHelp =
        fmt::format("Delete a {} (status line on stderr; -o json: summary object)", res->single);
    cmd->args = cli::ExactArgs(1);
    // make_shared<bool>() starts at false, so confirmation is skipped only when the flag sets it.
    auto yes = std::make_shared<bool>();
    addYesFlag(*cmd, yes.get());
    cmd->run = [&factory, res, yes](cli::Command& self, const cli::Args& args) -> core::Status {
        const std::string& id = args[0];
        auto api = clientFor(self, factory);
        if (!api)
            return core::Fail(api.error());
        // The result has three outcomes: an error ends the run with that error, false means the
        // user declined, and true lets the delete go ahead. Having the client already means nobody
        // is asked to confirm a delete that cannot be sent.
        auto proceed =
            confirmOrAbort(self, factory, *yes, fmt::format("Delete {} {}?", res->single, id));
        if (!proceed)
            return core::Fail(proceed.error());
        // Declining is not a failure: the run ends with a success status and no delete request.
        if (!*proceed)
            return {};
        if (auto deleted = std::invoke(res->del, *api, self.context(), id); !deleted)
            return deleted;
        // The delete call returns a status and no record, so the summary is built from local
        // values. The id stays a JSON string: deleting hard copy 42 gives
        // {"deleted":true,"id":"42","resource":"hard_copy"}, in this order because ordered_json
        // keeps insertion order.
        nlohmann::ordered_json summary{
            {"deleted", true}, {"id", id}, {"resource", resourceKey(res->single)}};
        return writeActionResult(self, summary, fmt::format("Deleted {} #{}", res->single, id));
    };
    return cmd;
}

namespace {

std::unique_ptr<cli::Command> newResourceGroupHead(const std::string& name) {
    return newGroupCmd(name, fmt::format("Manage {}", name));
}

void addResourceCommands(cli::Command& group, const Factory& factory, const resource& described) {
    // One heap copy serves all the handlers. It is needed because the caller's description may be
    // a local, as in newResourceGroupCmd, that is gone before a handler runs.
    auto res = std::make_shared<const resource>(described);
    group.addCommand(newGetCmd(factory, res));
    // A null operation means the resource does not offer it, and the subcommand is left out. get
    // has no such test, so every description must set it.
    if (res->create != nullptr)
        group.addCommand(newCreateCmd(factory, res));
    if (res->update != nullptr)
        group.addCommand(newUpdateCmd(factory, res));
    if (res->del != nullptr)
        group.addCommand(newDeleteCmd(factory, res));
    if (res->list)
        group.addCommand(newListCmd(factory, res->name, res->list));
}

}  // namespace

std::unique_ptr<cli::Command> resource::command(const Factory& factory) const {
    auto group = newResourceGroupHead(name);
    addResourceCommands(*group, factory, *this);
    return group;
}

// Registers a callback instead of calling describe() here, so the group head can exist before its
// projections and filters are built. The name is passed separately for that reason; it must equal
// the name in the description, which the examples and the list command use.
std::unique_ptr<cli::Command> newResourceGroupCmd(
    const Factory& factory, const std::string& name, resource (*describe)(),
    std::function<void(cli::Command& group, const resource& res)> more) {
    auto group = newResourceGroupHead(name);
    group->addCommandsLater([&factory, describe, more = std::move(more)](cli::Command& self) {
        const resource res = describe();
        addResourceCommands(self, factory, res);
        // The test is needed because calling an empty std::function throws. The extra commands
        // follow the standard ones, and the resource they receive is a local, so a handler must
        // copy what it needs from it.
        if (more)
            more(self, res);
    });
    return group;
}

}  // namespace shelvora::cmd
