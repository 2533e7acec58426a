#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/command.hpp"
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

// The compact PATCH body that attaches an uploaded cover (key without its cache prefix).
std::string BuildCoverAttachBody(std::string_view id, std::uint64_t size, std::string_view filename,
                                 std::string_view mimeType);

// The extra subcommands of the publications group.
std::unique_ptr<cli::Command> newRemoveCmd(
    std::string relation,
    core::Status (client::Client::*remove)(const core::Context&, std::string_view, std::string_view)
        const);
std::unique_ptr<cli::Command> newRemoveIdentifierCmd();
std::unique_ptr<cli::Command> newAggregationsCmd();
std::unique_ptr<cli::Command> newUploadCoverCmd();
std::unique_ptr<cli::Command> newRemoveCoverCmd();

}  // namespace shelvora::cmd
