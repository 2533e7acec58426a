#include <algorithm>

#include <fmt/format.h>

#include "cmd/api_client.hpp"
#include "cmd/resource.hpp"
#include "cmd/results.hpp"
#include "cmd/root.hpp"
#include "cmd/run_context.hpp"
#include "cmd/write_body.hpp"

namespace shelvora::cmd {

namespace {

void addWriteFlags(cli::Command& cmd, std::string editHelp) {
    cmd.flags().addString("file", 'f', "", "JSON file with the request body; '-' for stdin");
    cmd.flags().addStringArray("set", '\0', {},
                               "override a field: key=value (dotted/indexed paths; string values)");
    cmd.flags().addBool("edit", '\0', false, std::move(editHelp));
}

// The body of a create or update, assembled from the command line and shaped for sending.
core::Result<std::string> writeBodyFor(cli::Command& cmd, const api::Schema* schema,
                                       dtoshape::WriteMode mode) {
    writeSources sources{
        .file = cmd.getString("file"),
        .sets = cmd.getStringArray("set"),
        .edit = cmd.getBool("edit"),
        .editor = factoryOf(cmd).env.value("EDITOR"),
    };
    auto operation = mode == dtoshape::WriteMode::Create ? "create" : "update";
    auto assembled = assembleWriteBody(cmd.in(), sources, operation);
    if (!assembled)
        return core::Fail(assembled.error());
    return shapeWriteBody(*assembled, schema, cmd.err(), mode);
}

std::string resourceKey(std::string_view single) {
    std::string key(single);
    std::ranges::replace(key, ' ', '_');
    return key;
}

}  // namespace

std::unique_ptr<cli::Command> newGetCmd(std::shared_ptr<const resource> res) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "get <id>";
    cmd->shortHelp = fmt::format("Get a {} by id", res->single);
    cmd->args = cli::ExactArgs(1);
    cmd->run = [res](cli::Command& self, const cli::Args& args) -> core::Status {
        auto api = clientFor(self);
        if (!api)
            return core::Fail(api.error());
        auto record = res->get(*api, self.context(), args[0]);
        if (!record)
            return core::Fail(record.error());
        return render(self, *record, res->detail);
    };
    return cmd;
}

std::unique_ptr<cli::Command> newCreateCmd(std::shared_ptr<const resource> res) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "create";
    cmd->shortHelp =
        fmt::format("Create a {} from JSON (-f/stdin), --set overrides, or --edit", res->single);
    cmd->args = cli::NoArgs();
    addWriteFlags(*cmd, "open the request body in $EDITOR before submitting");
    cmd->run = [res](cli::Command& self, const cli::Args&) -> core::Status {
        auto api = clientFor(self);
        if (!api)
            return core::Fail(api.error());
        auto body = writeBodyFor(self, res->createReq, dtoshape::WriteMode::Create);
        if (!body)
            return core::Fail(body.error());
        auto record = res->create(*api, self.context(), std::move(*body));
        if (!record)
            return core::Fail(record.error());
        return render(self, *record, res->detail);
    };
    return cmd;
}

std::unique_ptr<cli::Command> newUpdateCmd(std::shared_ptr<const resource> res) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "update <id>";
    cmd->shortHelp =
        fmt::format("Update a {} from JSON (-f/stdin), --set overrides, or --edit", res->single);
    cmd->args = cli::ExactArgs(1);
    addWriteFlags(*cmd,
                  "open the request body in $EDITOR before submitting (seeds an EMPTY buffer; "
                  "pass -f to seed from a file)");
    cmd->run = [res](cli::Command& self, const cli::Args& args) -> core::Status {
        auto api = clientFor(self);
        if (!api)
            return core::Fail(api.error());
        auto body = writeBodyFor(self, res->updateReq, dtoshape::WriteMode::Update);
        if (!body)
            return core::Fail(body.error());
        auto record = res->update(*api, self.context(), args[0], std::move(*body));
        if (!record)
            return core::Fail(record.error());
        return render(self, *record, res->detail);
    };
    return cmd;
}

std::unique_ptr<cli::Command> newDeleteCmd(std::shared_ptr<const resource> res) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "delete <id>";
    cmd->shortHelp =
        fmt::format("Delete a {} (status line on stderr; -o json: summary object)", res->single);
    cmd->args = cli::ExactArgs(1);
    cmd->flags().addBool("yes", '\0', false, "skip the confirmation prompt");
    cmd->run = [res](cli::Command& self, const cli::Args& args) -> core::Status {
        const std::string& id = args[0];
        auto api = clientFor(self);
        if (!api)
            return core::Fail(api.error());
        auto proceed = confirmOrAbort(self, self.getBool("yes"),
                                      fmt::format("Delete {} {}?", res->single, id));
        if (!proceed)
            return core::Fail(proceed.error());
        if (!*proceed)
            return {};
        if (auto deleted = res->del(*api, self.context(), id); !deleted)
            return deleted;
        nlohmann::ordered_json summary{
            {"deleted", true}, {"id", id}, {"resource", resourceKey(res->single)}};
        return writeActionResult(self, summary, fmt::format("Deleted {} #{}", res->single, id));
    };
    return cmd;
}

std::unique_ptr<cli::Command> resource::command() const {
    auto res = std::make_shared<const resource>(*this);
    auto group = newGroupCmd(name, fmt::format("Manage {}", name));
    group->addCommand(newGetCmd(res));
    if (create)
        group->addCommand(newCreateCmd(res));
    if (update)
        group->addCommand(newUpdateCmd(res));
    if (del)
        group->addCommand(newDeleteCmd(res));
    if (list)
        group->addCommand(newListCmd(name, list));
    return group;
}

}  // namespace shelvora::cmd
