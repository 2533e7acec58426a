/*
 * Builds the publication commands that go beyond plain reading and editing: removing related
 * records, identifiers and covers, counting by facet, and uploading a cover. The removals share
 * one ending that asks, acts and reports, and differ in the request they pass to it. The facet
 * counts run on the same list machinery as other listings, with their own path and writer. The
 * upload supplies its specific steps to a shared upload routine. Options live in shared objects
 * that the flags fill and the run functions keep alive.
 */
#include <algorithm>

#include <fmt/format.h>

#include "client/paths.hpp"
#include "cmd/api_client.hpp"
#include "cmd/file_upload.hpp"
#include "cmd/publications.hpp"
#include "cmd/results.hpp"
#include "cmd/usage.hpp"
#include "cmd/view_opts.hpp"
#include "core/text.hpp"
#include "output/buckets.hpp"
#include "output/ndjson.hpp"
#include "upload/attach_body.hpp"

namespace shelvora::cmd {

namespace {

// Sets what these commands have in common. The caller still has to add the flags and the run
// function.
std::unique_ptr<cli::Command> newActionCmd(std::string use, std::string shortHelp,
                                           cli::PositionalArgs args, std::string example) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = std::move(use);
    cmd->shortHelp = std::move(shortHelp);
    cmd->example = std::move(example);
    cmd->args = std::move(args);
    return cmd;
}

// Asks, then runs `action` and reports: the shared ending of every removal.
core::Status confirmThenReport(cli::Command& cmd, const Factory& factory, bool yes,
                               std::string_view prompt,
                               const std::function<core::Status(const client::Client&)>& action,
                               const nlohmann::ordered_json& summary, std::string_view statusLine) {
    // Built before the question, so a broken configuration shows up before the user is asked to
    // confirm anything.
    auto api = clientFor(cmd, factory);
    if (!api)
        return core::Fail(api.error());
    auto proceed = confirmOrAbort(cmd, factory, yes, prompt);
    if (!proceed)
        return core::Fail(proceed.error());
    // A declined removal is no error: the command ends successfully, with no request and no
    // report.
    if (!*proceed)
        return {};
    if (auto done = action(*api); !done)
        return done;
    return writeActionResult(cmd, summary, statusLine);
}

}  // namespace

// Serves each kind of relation with one body: `relation` supplies the command name and the
// messages, `remove` the request. Both are copied into the run function, since it is called long
// after this function has returned.
std::unique_ptr<cli::Command> newRemoveCmd(const Factory& factory, std::string relation,
                                           relationRemover remove) {
    auto cmd = newActionCmd(
        fmt::format("remove-{} <publication-id> <id>", relation),
        fmt::format("Remove a {} from a publication (status line on stderr; -o json: summary)",
                    relation),
        cli::ExactArgs(2),
        fmt::format("  shelvora publications remove-{0} 42 7\n"
                    "  shelvora publications remove-{0} 42 7 --yes -o json",
                    relation));
    // The flag writes through a raw pointer, so the run function shares ownership to keep the
    // target alive.
    auto yes = std::make_shared<bool>();
    addYesFlag(*cmd, yes.get());
    cmd->run = [&factory, relation, remove, yes](cli::Command& self, const cli::Args& args) {
        const std::string& pid = args[0];
        const std::string& id = args[1];
        // Prepared before the request but written only after it succeeds. The ids stay strings,
        // just as the user typed them.
        nlohmann::ordered_json summary{
            {"removed", true}, {"publication_id", pid}, {"relation", relation}, {"id", id}};
        // The action may capture locals by reference because confirmThenReport calls it before
        // returning and doesn't keep it.
        return confirmThenReport(
            self, factory, *yes,
            fmt::format("Remove {} {} from publication {}?", relation, id, pid),
            [&](const client::Client& api) {
                // std::invoke lets `remove` be a member function of the client, with `api` as the
                // object it is called on.
                return std::invoke(remove, api, self.context(), pid, id);
            },
            summary, fmt::format("Removed {} {} from publication #{}", relation, id, pid));
    };
    return cmd;
}

namespace {

// The flags remember whether they were given, because the checks below ask about their presence
// and not about their text.
struct removeIdentifierOptions {
    cli::Given<std::string> type;
    cli::Given<std::string> value;
    bool yes = false;
};

core::Status runRemoveIdentifier(cli::Command& cmd, const Factory& factory,
                                 const removeIdentifierOptions& opts, const cli::Args& args) {
    const std::string& pid = args[0];
    // The argument rule of the command allows one or two, so anything but two means that just the
    // publication id is there.
    bool byID = args.size() == 2;
    // Exactly one form must be chosen, before any client or prompt. "42 3" removes by id and "42
    // --value X" by value; "42 3 --value X" and "42 3 --type isbn" are refused here, while "42"
    // and "42 --type isbn" fall to the last check.
    if (byID && opts.value.given)
        return core::Fail(
            usageErr("provide either an <id> argument or --value [--type], not both"));
    if (byID && opts.type.given)
        return core::Fail(usageErr("--type only applies with --value"));
    if (!byID && !opts.value.given)
        return core::Fail(usageErr("provide either an <id> argument or --value [--type]"));

    // The by-id form. Its summary names the id, while the by-value form below reports type and
    // value instead.
    if (byID) {
        const std::string& id = args[1];
        nlohmann::ordered_json summary{
            {"removed", true}, {"publication_id", pid}, {"relation", "identifier"}, {"id", id}};
        return confirmThenReport(
            cmd, factory, opts.yes,
            fmt::format("Remove identifier {} from publication {}?", id, pid),
            [&](const client::Client& api) {
                return api.RemoveIdentifierFromPublication(cmd.context(), pid, id);
            },
            summary, fmt::format("Removed identifier {} from publication #{}", id, pid));
    }
    // An omitted --type stays empty and is passed on that way, to match an identifier without a
    // type.
    const std::string& type = opts.type.value;
    const std::string& value = opts.value.value;
    // Names the identifier in the question and the report: type "isbn" with value
    // "978-3-16-148410-0" reads "isbn:978-3-16-148410-0", and without a type the value stands
    // alone.
    std::string label = type.empty() ? value : type + ":" + value;
    nlohmann::ordered_json summary{{"removed", true},
                                   {"publication_id", pid},
                                   {"relation", "identifier"},
                                   {"type", type},
                                   {"value", value}};
    return confirmThenReport(
        cmd, factory, opts.yes,
        fmt::format("Remove identifier {} from publication {}?", label, pid),
        [&](const client::Client& api) {
            return api.RemoveIdentifierFromPublicationByKey(cmd.context(), pid, type, value);
        },
        summary, fmt::format("Removed identifier {} from publication #{}", label, pid));
}

}  // namespace

std::unique_ptr<cli::Command> newRemoveIdentifierCmd(const Factory& factory) {
    auto cmd =
        newActionCmd("remove-identifier <publication-id> [<id>]",
                     "Remove an identifier from a publication by <id> or by --value [--type]",
                     cli::RangeArgs(1, 2),
                     "  shelvora publications remove-identifier 42 3\n"
                     "  shelvora publications remove-identifier 42 --value 978-3-16-148410-0 "
                     "--type isbn --yes");
    auto opts = std::make_shared<removeIdentifierOptions>();
    addYesFlag(*cmd, &opts->yes);
    cmd->flags().addString(&opts->type, "type", '\0', "",
                           "identifier type (omit to match the null-type identifier)");
    cmd->flags().addString(&opts->value, "value", '\0', "", "identifier value (the by-value form)");
    cmd->run = [&factory, opts](cli::Command& self, const cli::Args& args) {
        return runRemoveIdentifier(self, factory, *opts, args);
    };
    return cmd;
}

namespace {

// Takes over the publication filters, so the counts can be narrowed with the same flags as the
// publication list, and adds one filter that searches the buckets themselves. The same descriptor
// serves for declaring the flags and for building the query, which keeps the two in step.
std::shared_ptr<const listDescriptor> aggregationDescriptor() {
    auto list = std::make_shared<listDescriptor>();
    list->queryParam = "query";
    list->filters = publicationsFilters();
    filterFlag typeQuery;
    typeQuery.flag = "type-query";
    typeQuery.param = "type_query";
    typeQuery.help = "search within the facet buckets of <type>";
    list->filters.push_back(typeQuery);
    list->fetchPage = listPageFetcher(pager::ListPublicationAggregations);
    return list;
}

// Local checks come first: a wrong type or bad paging flags are reported before a client is built.
// The client, query and pager are then put together, and the output format decides how the buckets
// are written.
core::Status runAggregations(cli::Command& cmd, const Factory& factory, const listDescriptor& list,
                             const listOptions& opts, const std::string& type) {
    const auto& types = aggregationTypes();
    // The type becomes part of the request path below, so an unknown one is refused here with the
    // list of accepted names.
    if (std::ranges::find(types, type) == types.end()) {
        return core::Fail(usageErrf("invalid aggregation type {}: want one of {}",
                                    core::Quote(type), fmt::join(types, ", ")));
    }
    auto paging = readPaging(opts);
    if (!paging)
        return core::Fail(paging.error());
    auto api = clientFor(cmd, factory);
    if (!api)
        return core::Fail(api.error());
    bool all = paging->all;
    std::int64_t pageSize = paging->pageSize;
    std::int64_t startPage = paging->startPage;

    // Uses the page size worked out by readPaging, the same value the pager and runList receive,
    // so the query and the paging agree.
    auto values = buildListQuery(list, opts, pageSize);
    if (!values)
        return core::Fail(values.error());

    // The client is moved into the fetcher, so `api` must not be used after this point.
    auto fetcher = listFetcher(std::move(*api),
                               client::paths::PublicationAggregations + client::PathSegment(type),
                               list.fetchPage);
    auto pager = pager::NewDBPager(fetcher, *values, pageSize, startPage);

    // Resolved before a writer exists, so a bad format fails with nothing printed.
    auto format = resolveFormat(cmd);
    if (!format)
        return core::Fail(format.error());
    std::unique_ptr<output::ListWriter> writer;
    // JSON output is written as NDJSON, one value per line. Any other format goes to the bucket
    // view, which needs the type as well as the terminal's view options.
    if (*format == output::Format::Json) {
        writer = std::make_unique<output::NDJSON>(cmd.out(), jsonReaderFor(cmd, factory));
    } else {
        writer = std::make_unique<output::BucketView>(
            cmd.out(), type, output::viewOptsFor(factory.io, cmd.out(), factory.env));
    }
    return runList(cmd.context(), *pager, *writer, all, true, startPage, pageSize);
}

}  // namespace

std::unique_ptr<cli::Command> newAggregationsCmd(const Factory& factory) {
    auto cmd = newActionCmd(
        "aggregations <type>",
        "Faceted publication counts by author, category, year, … (honours list filters)",
        cli::ExactArgs(1),
        "  shelvora publications aggregations author --page-size 5\n"
        "  shelvora publications aggregations year -q \"linked data\" -o json");
    // The same list that runAggregations checks against, so what the command advertises and what
    // it accepts can't drift apart.
    cmd->validArgs = aggregationTypes();
    auto list = aggregationDescriptor();
    listFlagHelp help{
        .query = "full-text search to scope the faceted publications",
        .pageSize =
            fmt::format("buckets per page (max {}; defaults to 100 under --all)", kMaxPageSize),
    };
    // One object for the flags to fill and the run function to read; the descriptor is shared with
    // the run function in the same way.
    auto opts = std::make_shared<listOptions>();
    addListFlags(*cmd, *list, help, *opts);
    cmd->run = [&factory, list, opts](cli::Command& self, const cli::Args& args) {
        return runAggregations(self, factory, *list, *opts, args[0]);
    };
    return cmd;
}

namespace {

// Checks the client and the file before anything is uploaded. The file check is limited to cover
// image types, so an unsuitable file stops the command here.
core::Status runUploadCover(cli::Command& cmd, const Factory& factory, const std::string& path,
                            const std::string& id) {
    auto api = clientFor(cmd, factory);
    if (!api)
        return core::Fail(api.error());
    auto file = checkImageFile(path, coverImageTypes(), "cover", ".jpg, .jpeg, .png or .webp");
    if (!file)
        return core::Fail(file.error());
    // The parts in which a cover differs from other uploads: how to presign, how to word the body
    // that attaches the uploaded object, which request sends it, and how to show the result. The
    // attach step is an ordinary publication update.
    uploadTarget target{
        .presign = upload::PresignPublicationCover,
        .attachBody =
            [](std::string_view key, const uploadFile& f) {
                // The key names the object in storage; size, name and type come from the local
                // file checked above.
                return upload::BuildCoverAttachBody(key, f.size, f.name, f.mimeType);
            },
        .attach = [&id](const client::Client& c, const core::Context& ctx,
                        std::string body) { return c.UpdatePublication(ctx, id, std::move(body)); },
        .detail = publicationsDetailProjection(),
    };
    // `target` holds a reference to `id`, so it must not outlive this call.
    return uploadAndAttach(cmd, factory, *api, *file, target);
}

}  // namespace

std::unique_ptr<cli::Command> newUploadCoverCmd(const Factory& factory) {
    auto cmd = newActionCmd(
        "upload-cover <id>", "Upload a publication cover image (presign → S3 → update)",
        cli::ExactArgs(1), "  shelvora publications upload-cover 42 -f cover.png");
    cmd->longHelp =
        "Upload a cover image and set it on the publication. The file is presigned, uploaded "
        "directly to object storage, then attached via PATCH /publications/{id}. Accepted types: "
        "JPEG, PNG, WebP; the server enforces size and dimension limits.";
    // Shared with the run function because the flag stores the path through a raw pointer. The
    // flag is required, so a run has a path to check.
    auto file = std::make_shared<std::string>();
    cmd->flags()
        .addString(file.get(), "file", 'f', "",
                   "path to the cover image (required; .jpg/.jpeg/.png/.webp)")
        .markRequired();
    cmd->run = [&factory, file](cli::Command& self, const cli::Args& args) {
        return runUploadCover(self, factory, *file, args[0]);
    };
    return cmd;
}

// Has a run function of its own instead of using newRemoveCmd, because a publication has a single
// cover: there is no second id to pass, and the removal is an update of the publication.
std::unique_ptr<cli::Command> newRemoveCoverCmd(const Factory& factory) {
    auto cmd =
        newActionCmd("remove-cover <id>",
                     "Remove a publication's cover image (status line on stderr; -o json: summary)",
                     cli::ExactArgs(1),
                     "  shelvora publications remove-cover 42\n"
                     "  shelvora publications remove-cover 42 --yes");
    auto yes = std::make_shared<bool>();
    addYesFlag(*cmd, yes.get());
    cmd->run = [&factory, yes](cli::Command& self, const cli::Args& args) {
        const std::string& id = args[0];
        nlohmann::ordered_json summary{
            {"removed", true}, {"relation", "cover"}, {"publication_id", id}};
        return confirmThenReport(
            self, factory, *yes, fmt::format("Remove the cover from publication {}?", id),
            [&](const client::Client& api) -> core::Status {
                // The update returns the changed publication, but the shared ending wants only
                // success or failure, so the record is dropped and an error passed on.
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
