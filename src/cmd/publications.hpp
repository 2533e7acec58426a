#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/command.hpp"
#include "client/client.hpp"
#include "cmd/factory.hpp"
#include "cmd/list_cmd.hpp"
#include "output/detail.hpp"
#include "output/list_writer.hpp"

namespace shelvora::cmd {

// The typed list filters of publications, in flag order.
std::vector<filterFlag> publicationsFilters();

// The facet dimensions `publications aggregations` accepts, in help order.
const std::vector<std::string>& aggregationTypes();

output::ListProjection publicationsListProjection();
output::DetailProjection publicationsDetailProjection();

// The client call that detaches one related record (publication id, related id).
using relationRemover = core::Status (client::Client::*)(client::Client::Ctx, std::string_view,
                                                         std::string_view) const;

// The extra subcommands of the publications group.
std::unique_ptr<cli::Command> newRemoveCmd(const Factory& factory, std::string relation,
                                           relationRemover remove);
std::unique_ptr<cli::Command> newRemoveIdentifierCmd(const Factory& factory);
std::unique_ptr<cli::Command> newAggregationsCmd(const Factory& factory);
std::unique_ptr<cli::Command> newUploadCoverCmd(const Factory& factory);
std::unique_ptr<cli::Command> newRemoveCoverCmd(const Factory& factory);

}  // namespace shelvora::cmd
