#pragma once

#include <functional>
#include <memory>
#include <string>

#include "api/schema.hpp"
#include "cli/command.hpp"
#include "client/client.hpp"
#include "cmd/factory.hpp"
#include "cmd/list_cmd.hpp"
#include "output/detail.hpp"

namespace shelvora::cmd {

// One API resource's command set: `command()` turns it into the group with get, create,
// update, delete and list. The operations are the client's endpoint methods; ids are passed on
// as typed.
struct resource {
    using Ctx = client::Client::Ctx;
    using Raw = client::Client::Raw;
    using getFunc = Raw (client::Client::*)(Ctx, std::string_view id) const;
    using createFunc = Raw (client::Client::*)(Ctx, std::string body) const;
    using updateFunc = Raw (client::Client::*)(Ctx, std::string_view id, std::string body) const;
    using deleteFunc = core::Status (client::Client::*)(Ctx, std::string_view id) const;

    std::string name;             // plural; the group's name ("hard-copies")
    std::string single;           // singular noun for help, prompts and summaries ("hard copy")
    getFunc get = nullptr;        // required
    createFunc create = nullptr;  // null: no `create`
    const api::Schema* createReq = nullptr;
    updateFunc update = nullptr;  // null: no `update`
    const api::Schema* updateReq = nullptr;
    deleteFunc del = nullptr;                              // null: no `delete`
    std::shared_ptr<const listDescriptor> list = nullptr;  // null: no `list`
    output::DetailProjection detail;

    // The group command; its subcommands keep a copy of the descriptor.
    std::unique_ptr<cli::Command> command(const Factory& factory) const;
};

// The group of the resource that `describe` gives, named `name` like it: the group itself now;
// the descriptor, its get/create/update/delete/list commands and what `more` adds only when
// the group is first looked into, since a run looks into one group at most.
std::unique_ptr<cli::Command> newResourceGroupCmd(
    const Factory& factory, const std::string& name, resource (*describe)(),
    std::function<void(cli::Command& group, const resource& res)> more = {});

std::unique_ptr<cli::Command> newGetCmd(const Factory& factory,
                                        const std::shared_ptr<const resource>& res);
std::unique_ptr<cli::Command> newCreateCmd(const Factory& factory,
                                           const std::shared_ptr<const resource>& res);
std::unique_ptr<cli::Command> newUpdateCmd(const Factory& factory,
                                           const std::shared_ptr<const resource>& res);
std::unique_ptr<cli::Command> newDeleteCmd(const Factory& factory,
                                           const std::shared_ptr<const resource>& res);

}  // namespace shelvora::cmd
