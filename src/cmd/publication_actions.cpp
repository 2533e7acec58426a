#include <algorithm>

#include <fmt/format.h>

#include "cmd/api_client.hpp"
#include "cmd/file_upload.hpp"
#include "cmd/publications.hpp"
#include "cmd/results.hpp"
#include "cmd/run_context.hpp"
#include "cmd/tables.hpp"
#include "cmd/usage.hpp"
#include "core/text.hpp"
#include "output/buckets.hpp"
#include "output/ndjson.hpp"

namespace shelvora::cmd {

namespace {

std::unique_ptr<cli::Command> newActionCmd(std::string use, std::string shortHelp,
                                           cli::PositionalArgs args) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = std::move(use);
    cmd->shortHelp = std::move(shortHelp);
    cmd->args = std::move(args);
    return cmd;
}

void addYesFlag(cli::Command& cmd) {
    cmd.flags().addBool("yes", '\0', false, "skip the confirmation prompt");
}

// Asks, then runs `action` and reports: the shared ending of every removal.
core::Status confirmThenReport(cli::Command& cmd, std::string_view prompt,
                               const std::function<core::Status(const client::Client&)>& action,
                               const nlohmann::ordered_json& summary, std::string_view statusLine) {
    auto api = clientFor(cmd);
    if (!api)
        return core::Fail(api.error());
    auto proceed = confirmOrAbort(cmd, cmd.getBool("yes"), prompt);
    if (!proceed)
        return core::Fail(proceed.error());
    if (!*proceed)
        return {};
    if (auto done = action(*api); !done)
        return done;
    return writeActionResult(cmd, summary, statusLine);
}

}  // namespace

std::unique_ptr<cli::Command> newRemoveCmd(
    std::string relation,
    core::Status (client::Client::*remove)(const core::Context&, std::string_view, std::string_view)
        const) {
    auto cmd = newActionCmd(
        fmt::format("remove-{} <publication-id> <id>", relation),
        fmt::format("Remove a {} from a publication (status line on stderr; -o json: summary)",
                    relation),
        cli::ExactArgs(2));
    addYesFlag(*cmd);
    cmd->run = [relation, remove](cli::Command& self, const cli::Args& args) {
        const std::string& pid = args[0];
        const std::string& id = args[1];
        nlohmann::ordered_json summary{
            {"removed", true}, {"publication_id", pid}, {"relation", relation}, {"id", id}};
        return confirmThenReport(
            self, fmt::format("Remove {} {} from publication {}?", relation, id, pid),
            [&](const client::Client& api) { return (api.*remove)(self.context(), pid, id); },
            summary, fmt::format("Removed {} {} from publication #{}", relation, id, pid));
    };
    return cmd;
}

std::unique_ptr<cli::Command> newRemoveIdentifierCmd() {
    auto cmd =
        newActionCmd("remove-identifier <publication-id> [<id>]",
                     "Remove an identifier from a publication by <id> or by --value [--type]",
                     cli::RangeArgs(1, 2));
    addYesFlag(*cmd);
    cmd->flags().addString("type", '\0', "",
                           "identifier type (omit to match the null-type identifier)");
    cmd->flags().addString("value", '\0', "", "identifier value (the by-value form)");
    cmd->run = [](cli::Command& self, const cli::Args& args) -> core::Status {
        const std::string& pid = args[0];
        bool byID = args.size() == 2;
        bool valueGiven = self.changed("value");
        if (byID && valueGiven)
            return core::Fail(
                usageErr("provide either an <id> argument or --value [--type], not both"));
        if (byID && self.changed("type"))
            return core::Fail(usageErr("--type only applies with --value"));
        if (!byID && !valueGiven)
            return core::Fail(usageErr("provide either an <id> argument or --value [--type]"));

        if (byID) {
            const std::string& id = args[1];
            nlohmann::ordered_json summary{
                {"removed", true}, {"publication_id", pid}, {"relation", "identifier"}, {"id", id}};
            return confirmThenReport(
                self, fmt::format("Remove identifier {} from publication {}?", id, pid),
                [&](const client::Client& api) {
                    return api.RemoveIdentifierFromPublication(self.context(), pid, id);
                },
                summary, fmt::format("Removed identifier {} from publication #{}", id, pid));
        }
        std::string type = self.getString("type");
        std::string value = self.getString("value");
        std::string label = type.empty() ? value : type + ":" + value;
        nlohmann::ordered_json summary{{"removed", true},
                                       {"publication_id", pid},
                                       {"relation", "identifier"},
                                       {"type", type},
                                       {"value", value}};
        return confirmThenReport(
            self, fmt::format("Remove identifier {} from publication {}?", label, pid),
            [&](const client::Client& api) {
                return api.RemoveIdentifierFromPublicationByKey(self.context(), pid, type, value);
            },
            summary, fmt::format("Removed identifier {} from publication #{}", label, pid));
    };
    return cmd;
}

namespace {

std::shared_ptr<const listDescriptor> aggregationDescriptor() {
    auto list = std::make_shared<listDescriptor>();
    list->queryParam = "query";
    list->filters = publicationsFilters();
    filterFlag typeQuery;
    typeQuery.flag = "type-query";
    typeQuery.param = "type_query";
    typeQuery.help = "search within the facet buckets of <type>";
    list->filters.push_back(typeQuery);
    list->fetchPage = listPageFetcher(pager::kPublicationAggregationsList);
    return list;
}

core::Status runAggregations(cli::Command& cmd, const listDescriptor& list,
                             const listFlagLookup& flags, const std::string& type) {
    const auto& types = aggregationTypes();
    if (std::ranges::find(types, type) == types.end()) {
        return core::Fail(usageErrf("invalid aggregation type {}: want one of {}",
                                    core::Quote(type), fmt::join(types, ", ")));
    }
    auto paging = readPaging(cmd);
    if (!paging)
        return core::Fail(paging.error());
    auto api = clientFor(cmd);
    if (!api)
        return core::Fail(api.error());
    bool all = paging->all;
    std::int64_t pageSize = paging->pageSize;
    std::int64_t startPage = paging->startPage;

    auto values = buildListQuery(cmd, list, cmd.getString("query"), cmd.getStringArray("filter"),
                                 flags, pageSize);
    if (!values)
        return core::Fail(values.error());

    auto fetcher = listFetcher(std::move(*api), "/publication-aggregations" + client::segment(type),
                               list.fetchPage);
    auto pager = pager::NewDBPager(fetcher, pager::cloneValues(*values), pageSize, startPage);

    auto format = resolveFormat(cmd);
    if (!format)
        return core::Fail(format.error());
    std::unique_ptr<output::ListWriter> writer;
    if (*format == output::Format::Json) {
        writer = std::make_unique<output::NDJSON>(cmd.out());
    } else {
        const Factory& factory = factoryOf(cmd);
        writer = std::make_unique<output::BucketView>(
            cmd.out(), type, output::viewOptsFor(factory.io, cmd.out(), factory.env));
    }
    return runList(cmd.context(), *pager, *writer, all, true, startPage, pageSize);
}

}  // namespace

std::unique_ptr<cli::Command> newAggregationsCmd() {
    auto cmd = newActionCmd(
        "aggregations <type>",
        "Faceted publication counts by author, category, year, … (honours list filters)",
        cli::ExactArgs(1));
    cmd->validArgs = aggregationTypes();
    auto& flags = cmd->flags();
    flags.addString("query", 'q', "", "full-text search to scope the faceted publications");
    flags.addInt("page", '\0', 1, "page number (ignored with --all)");
    flags.addInt(
        "page-size", '\0', 25,
        fmt::format("buckets per page (max {}; defaults to 100 under --all)", kMaxPageSize));
    flags.addBool("all", '\0', false, "fetch every page at constant memory");
    flags.addStringArray("filter", '\0', {},
                         "extra key=value filter for a param without a typed flag (repeatable)");
    auto list = aggregationDescriptor();
    listFlagLookup lookup = registerListFlags(*cmd, *list);
    cmd->run = [list, lookup](cli::Command& self, const cli::Args& args) {
        return runAggregations(self, *list, lookup, args[0]);
    };
    return cmd;
}

namespace {

core::Status runUploadCover(cli::Command& cmd, const std::string& id) {
    auto api = clientFor(cmd);
    if (!api)
        return core::Fail(api.error());
    auto file = checkImageFile(cmd.getString("file"), coverImageTypes(), "cover",
                               ".jpg, .jpeg, .png or .webp");
    if (!file)
        return core::Fail(file.error());
    uploadTarget target{
        .presignPath = "/publications/cover/presign",
        .attachBody = [](std::string_view key,
                         const uploadFile& f) { return attachmentBody("cover", key, f); },
        .attach = [&id](const client::Client& c, const core::Context& ctx,
                        std::string body) { return c.UpdatePublication(ctx, id, std::move(body)); },
        .detail = publicationsDetailProjection(),
    };
    return uploadAndAttach(cmd, *api, *file, target);
}

}  // namespace

std::string BuildCoverAttachBody(std::string_view id, std::uint64_t size, std::string_view filename,
                                 std::string_view mimeType) {
    uploadFile file;
    file.name = filename;
    file.mimeType = mimeType;
    file.size = size;
    return attachmentBody("cover", id, file);
}

std::unique_ptr<cli::Command> newUploadCoverCmd() {
    auto cmd =
        newActionCmd("upload-cover <id>",
                     "Upload a publication cover image (presign → S3 → update)", cli::ExactArgs(1));
    cmd->longHelp =
        "Upload a cover image and set it on the publication. The file is presigned, uploaded "
        "directly to object storage, then attached via PATCH /publications/{id}. Accepted types: "
        "JPEG, PNG, WebP; the server enforces size and dimension limits.";
    cmd->flags().addString("file", 'f', "",
                           "path to the cover image (required; .jpg/.jpeg/.png/.webp)");
    cmd->flags().markRequired("file");
    cmd->run = [](cli::Command& self, const cli::Args& args) {
        return runUploadCover(self, args[0]);
    };
    return cmd;
}

std::unique_ptr<cli::Command> newRemoveCoverCmd() {
    auto cmd =
        newActionCmd("remove-cover <id>",
                     "Remove a publication's cover image (status line on stderr; -o json: summary)",
                     cli::ExactArgs(1));
    addYesFlag(*cmd);
    cmd->run = [](cli::Command& self, const cli::Args& args) {
        const std::string& id = args[0];
        nlohmann::ordered_json summary{
            {"removed", true}, {"relation", "cover"}, {"publication_id", id}};
        return confirmThenReport(
            self, fmt::format("Remove the cover from publication {}?", id),
            [&](const client::Client& api) -> core::Status {
                auto updated =
                    api.UpdatePublication(self.context(), id, R"({"remove_cover":true})");
                if (!updated)
                    return core::Fail(updated.error());
                return {};
            },
            summary, fmt::format("Removed cover from publication #{}", id));
    };
    return cmd;
}

}  // namespace shelvora::cmd
