/*
 * Defines the authorities command group from a resource descriptor and adds a merge command. The
 * descriptor carries the client calls, request schemas, list settings and projections from which
 * the generic commands work. Merge reuses the descriptor's detail projection to show its result,
 * and sends its request through a confirmation step because the source record is lost.
 */
#include <fmt/format.h>

#include "api/describe.hpp"
#include "api/requests.hpp"
#include "client/paths.hpp"
#include "cmd/api_client.hpp"
#include "cmd/commands.hpp"
#include "cmd/merge_flags.hpp"
#include "cmd/record_fields.hpp"
#include "cmd/resources.hpp"
#include "cmd/results.hpp"
#include "output/value.hpp"
#include "upload/attach_body.hpp"

namespace shelvora::cmd {

namespace {

output::ListProjection authoritiesListProjection() {
    return output::ListProjection{
        .Singular = "authority",
        .Plural = "authorities",
        .ID = [](const nlohmann::json& a) { return stringMember(a, "id"); },
        .Title = [](const nlohmann::json& a) { return stringMember(a, "name"); },
        .Meta =
            [](const nlohmann::json& a) {
                std::vector<std::string> meta;
                // get<std::string> throws on any other JSON type, so a record whose type is null
                // or missing its text simply gets an empty meta list.
                if (auto type = member(a, "type"); type.is_string())
                    meta.push_back(type.get<std::string>());
                return meta;
            },
        .URL = nullptr,
    };
}

output::DetailProjection authoritiesDetailProjection() {
    output::DetailProjection projection;
    projection.Order = {{"id", "ID"},
                        {"name", "Name"},
                        {"type", "Type"},
                        {"orcid", "ORCID"},
                        {"gnd", "GND"},
                        {"viaf", "VIAF"},
                        {"notes", "Notes"},
                        {"quality_checked_at", "Quality checked"},
                        {"alternative_names", "Alternative names"}};
    // The names arrive as an array and are shown on one line. With "; " as separator, two names
    // written as "Doe, Jane" and "Roe, Ann" remain distinguishable.
    projection.Render["alternative_names"] = [](const nlohmann::json& names) {
        return output::JoinStrings(names, "; ");
    };
    return projection;
}

std::unique_ptr<cli::Command> newAuthorityMergeCmd(const Factory& factory,
                                                   const output::DetailProjection& detail) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "merge <id> --into <target-authority-id>";
    cmd->example =
        "  shelvora authorities merge 5 --into 9\n"
        "  shelvora authorities merge 5 --into 9 --yes -o json";
    cmd->shortHelp = "Merge an authority into another (destructive; the source is merged away)";
    cmd->args = cli::ExactArgs(1);
    auto opts = std::make_shared<mergeOptions>();
    addMergeFlags(*cmd, *opts, "target authority id to merge into (required)");
    // `detail` is captured by copy because the parameter refers to a resource owned by the caller,
    // which need not exist any more when the command runs. The factory is held by reference and
    // must outlive the command.
    cmd->run = [&factory, detail, opts](cli::Command& self, const cli::Args& args) -> core::Status {
        const std::string& id = args[0];
        const std::string& target = opts->into;
        // Built ahead of the question, so a configuration or credential error shows up before the
        // user is asked to confirm.
        auto api = clientFor(self, factory);
        if (!api)
            return core::Fail(api.error());
        // The target id goes out as the JSON string given to --into, not converted to a number.
        nlohmann::ordered_json body{{"target_authority_id", target}};
        // The request is wrapped in a lambda, so preparing these arguments sends nothing;
        // confirmThenRender decides whether it is called. Its captures by reference hold because
        // the call finishes within this function.
        return confirmThenRender(
            self, factory, opts->yes,
            fmt::format("Merge authority {} into {}? The source will be merged away.", id, target),
            [&] { return api->MergeAuthority(self.context(), id, upload::CompactBody(body)); },
            fmt::format("Merged authority {} into {} (queued).", id, target), detail);
    };
    return cmd;
}

}  // namespace

resource authoritiesResource() {
    auto list = std::make_shared<listDescriptor>();
    list->searchPath = client::paths::Authorities;
    list->queryParam = "q";
    filterFlag quality;
    quality.flag = "quality";
    quality.param = "quality";
    quality.kind = filterKind::filterEnum;
    // These values are repeated in the help text below and have to be changed together with it.
    quality.enumValues = {"checked", "unchecked"};
    quality.help = "filter by quality-review status (checked|unchecked)";
    list->filters = {quality};
    list->projection = authoritiesListProjection();
    list->fetchPage = listPageFetcher(pager::ListAuthorities);

    // Create and update share one request schema. There is no delete call for authorities; merging
    // is the command here that makes one go away.
    return resource{
        .name = "authorities",
        .single = "authority",
        .get = &client::Client::GetAuthority,
        .create = &client::Client::CreateAuthority,
        .createReq = &api::SchemaOf<api::V2AuthorityRequest>(),
        .update = &client::Client::UpdateAuthority,
        .updateReq = &api::SchemaOf<api::V2AuthorityRequest>(),
        .del = nullptr,
        .list = std::move(list),
        .detail = authoritiesDetailProjection(),
    };
}

std::unique_ptr<cli::Command> newAuthoritiesCmd(const Factory& factory) {
    return newResourceGroupCmd(factory, "authorities", authoritiesResource,
                               [&factory](cli::Command& group, const resource& res) {
                                   // Hands over the descriptor's own projection, so a merged
                                   // authority is displayed with the same fields as one fetched by
                                   // id.
                                   group.addCommand(newAuthorityMergeCmd(factory, res.detail));
                               });
}

}  // namespace shelvora::cmd
