#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "api/schema.hpp"
#include "cli/command.hpp"
#include "client/client.hpp"
#include "cmd/list_cmd.hpp"
#include "output/detail.hpp"

namespace shelvora::cmd {

// One API resource's command set: `command()` turns it into the group with get, create,
// update, delete and list. The functions are thin adapters over the client's endpoint methods;
// ids are passed on as typed.
struct resource {
    using getFunc = std::function<core::Result<std::string>(
        const client::Client&, const core::Context&, std::string_view id)>;
    using createFunc = std::function<core::Result<std::string>(
        const client::Client&, const core::Context&, std::string body)>;
    using updateFunc = std::function<core::Result<std::string>(
        const client::Client&, const core::Context&, std::string_view id, std::string body)>;
    using deleteFunc = std::function<core::Status(const client::Client&, const core::Context&,
                                                  std::string_view id)>;

    std::string name;    // plural; the group's name ("hard-copies")
    std::string single;  // singular noun for help, prompts and summaries ("hard copy")
    getFunc get;         // required
    createFunc create;   // empty: no `create`
    const api::Schema* createReq = nullptr;
    updateFunc update;  // empty: no `update`
    const api::Schema* updateReq = nullptr;
    deleteFunc del;                              // empty: no `delete`
    std::shared_ptr<const listDescriptor> list;  // null: no `list`
    output::DetailProjection detail;

    // The group command; its subcommands keep a copy of the descriptor.
    std::unique_ptr<cli::Command> command() const;
};

std::unique_ptr<cli::Command> newGetCmd(std::shared_ptr<const resource> res);
std::unique_ptr<cli::Command> newCreateCmd(std::shared_ptr<const resource> res);
std::unique_ptr<cli::Command> newUpdateCmd(std::shared_ptr<const resource> res);
std::unique_ptr<cli::Command> newDeleteCmd(std::shared_ptr<const resource> res);

}  // namespace shelvora::cmd
