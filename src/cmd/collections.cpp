/*
 * Builds the `collections` command group. A resource descriptor supplies the client calls, schemas
 * and projections for list, get, create, update and delete, and newResourceGroupCmd turns it into
 * a group. The callback passed along with it replaces some help texts and attaches the two
 * membership commands. Those make a client first, call the API and print the outcome, with removal
 * asking for confirmation in between. In detail output the members go through
 * renderCollectionMembers, which shortens long lists.
 */
#include <fmt/format.h>

#include "api/describe.hpp"
#include "api/requests.hpp"
#include "apierr/apierr.hpp"
#include "client/paths.hpp"
#include "cmd/api_client.hpp"
#include "cmd/commands.hpp"
#include "cmd/record_fields.hpp"
#include "cmd/record_text.hpp"
#include "cmd/resources.hpp"
#include "cmd/results.hpp"

namespace shelvora::cmd {

namespace {

// The most member ids that text output spells out; the rest are only counted.
constexpr std::size_t kShownMembers = 20;

output::ListProjection collectionsListProjection() {
    return output::ListProjection{
        .Singular = "collection",
        .Plural = "collections",
        .ID = [](const nlohmann::json& c) { return stringMember(c, "id"); },
        .Title = [](const nlohmann::json& c) { return stringMember(c, "name"); },
        .Meta =
            [](const nlohmann::json& c) {
                // The description is the only extra shown in a list row; a collection without one
                // gets an empty vector rather than a blank entry.
                std::vector<std::string> meta;
                if (auto description = stringMember(c, "description"); !description.empty())
                    meta.push_back(description);
                return meta;
            },
        .URL = nullptr,
    };
}

output::DetailProjection collectionsDetailProjection() {
    output::DetailProjection projection;
    projection.Order = {{"id", "ID"},
                        {"name", "Name"},
                        {"description", "Description"},
                        {"publications", "Publications"},
                        {"created_at", "Created"},
                        {"updated_at", "Updated"}};
    // Members are an array of objects, so this key needs its own renderer. The key must match the
    // one in Order above.
    projection.Render["publications"] = renderCollectionMembers;
    return projection;
}

// Does nothing when the group has no such subcommand, so a misspelt or renamed `sub` leaves the
// old help in place without an error.
void setLongHelp(cli::Command& group, std::string_view sub, std::string text) {
    if (auto* child = group.findChild(sub))
        child->longHelp = std::move(text);
}

std::unique_ptr<cli::Command> newAddPublicationCmd(const Factory& factory,
                                                   const output::DetailProjection& detail) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "add-publication <collection-id> <publication-id>";
    cmd->example = "  shelvora collections add-publication 3 42";
    cmd->shortHelp = "Add a publication to a collection (idempotent)";
    cmd->args = cli::ExactArgs(2);
    // `detail` is captured by copy because the command runs long after this builder has returned.
    // `factory` is captured by reference and must outlive the command.
    cmd->run = [&factory, detail](cli::Command& self, const cli::Args& args) -> core::Status {
        auto api = clientFor(self, factory);
        if (!api)
            return core::Fail(api.error());
        // The call returns a record, which is shown with the same detail projection that the
        // collections resource uses.
        auto record = api->AddPublicationToCollection(self.context(), args[0], args[1]);
        if (!record)
            return core::Fail(record.error());
        return render(self, factory, *record, detail);
    };
    return cmd;
}

// True only for an API error with this exact code. Errors of another kind make core::As return
// null and count as false, so they are not mistaken for an absent member.
bool isAssociationNotFound(const core::Error& err) {
    const auto* apiErr = core::As<apierr::APIError>(err);
    return apiErr != nullptr && apiErr->Code == "AssociationNotFound";
}

std::unique_ptr<cli::Command> newRemovePublicationCmd(const Factory& factory) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "remove-publication <collection-id> <publication-id>";
    cmd->example =
        "  shelvora collections remove-publication 3 42\n"
        "  shelvora collections remove-publication 3 42 --yes";
    cmd->shortHelp =
        "Remove a publication from a collection (idempotent; status line on stderr; -o json: "
        "summary)";
    cmd->longHelp =
        "Remove a publication from a collection. Idempotent: a publication that is not a member "
        "counts as success (the summary notes it was already absent). An unknown collection, or "
        "a publication id that does not exist in the account, fails. Reports a status line on "
        "stderr; -o json prints a summary object.";
    cmd->args = cli::ExactArgs(2);
    // Shared so that the flag's storage lives as long as the run callback that reads it;
    // addYesFlag gets only the raw pointer. It starts as false.
    auto yes = std::make_shared<bool>();
    addYesFlag(*cmd, yes.get());
    cmd->run = [&factory, yes](cli::Command& self, const cli::Args& args) -> core::Status {
        const std::string& collection = args[0];
        const std::string& publication = args[1];
        // Made before the question is asked, so a user is not asked to confirm a removal for which
        // no client can be made.
        auto api = clientFor(self, factory);
        if (!api)
            return core::Fail(api.error());
        auto proceed = confirmOrAbort(
            self, factory, *yes,
            fmt::format("Remove publication {} from collection {}?", publication, collection));
        // Two levels are tested here: the outer one tells whether an answer was obtained at all,
        // the inner one what the answer was.
        if (!proceed)
            return core::Fail(proceed.error());
        // Declining is not a failure: the command ends successfully, with no request sent and no
        // summary printed from here.
        if (!*proceed)
            return {};
        auto removed =
            api->RemovePublicationFromCollection(self.context(), collection, publication);
        if (removed) {
            // The ids are the argument strings as typed, so for `remove-publication 3 42` the JSON
            // holds "3" and "42" as strings, not numbers.
            nlohmann::ordered_json summary{
                {"removed", true}, {"collection_id", collection}, {"publication_id", publication}};
            return writeActionResult(
                self, summary,
                fmt::format("Removed publication #{} from collection {}", publication, collection));
        }
        // Only the absent-member error is turned into success. Any other error is returned
        // unchanged, which keeps an unknown collection from being reported as already done.
        if (!isAssociationNotFound(removed.error()))
            return removed;
        // `removed` is false although the command succeeds, so scripts can tell a real removal
        // from a repeated one by this field or by `already_absent`.
        nlohmann::ordered_json summary{{"removed", false},
                                       {"already_absent", true},
                                       {"collection_id", collection},
                                       {"publication_id", publication}};
        return writeActionResult(
            self, summary,
            fmt::format("Publication #{} was not a member of collection {} (already absent)",
                        publication, collection));
    };
    return cmd;
}

}  // namespace

// Turns the members array into one line of ids joined by commas. A value that is not an array
// gives an empty string, and elements that are not objects or have no usable id are skipped.
std::string renderCollectionMembers(const nlohmann::json& members) {
    if (!members.is_array())
        return "";
    std::vector<std::string> ids;
    for (const auto& element : members) {
        if (!element.is_object())
            continue;
        if (auto id = idString(member(element, "id")); !id.empty())
            ids.push_back(std::move(id));
    }
    // Exactly 20 ids are still shown in full. With 23, the first 20 are followed by "… and 3
    // more". The count covers collected ids, so skipped elements do not add to it.
    if (ids.size() <= kShownMembers)
        return fmt::format("{}", fmt::join(ids, ", "));
    std::vector<std::string> shown(ids.begin(), ids.begin() + kShownMembers);
    return fmt::format("{} … and {} more (use -o json)", fmt::join(shown, ", "),
                       ids.size() - kShownMembers);
}

resource collectionsResource() {
    // The descriptor is filled completely before it is moved into the resource below; `list` must
    // not be used after that.
    auto list = std::make_shared<listDescriptor>();
    list->searchPath = client::paths::Collections;
    // Matches the help text of `list`, which says that there is no -q.
    list->noQuery = true;
    list->projection = collectionsListProjection();
    list->fetchPage = listPageFetcher(pager::ListCollections);

    return resource{
        .name = "collections",
        .single = "collection",
        .get = &client::Client::GetCollection,
        .create = &client::Client::CreateCollection,
        .createReq = &api::SchemaOf<api::V3CollectionCreateRequest>(),
        .update = &client::Client::UpdateCollection,
        .updateReq = &api::SchemaOf<api::V3CollectionUpdateRequest>(),
        .del = &client::Client::DeleteCollection,
        .list = std::move(list),
        .detail = collectionsDetailProjection(),
    };
}

std::unique_ptr<cli::Command> newCollectionsCmd(const Factory& factory) {
    // The resource is given as a builder function, not as a finished value; the callback then
    // receives the resource together with the group command.
    auto group = newResourceGroupCmd(
        factory, "collections", collectionsResource,
        [&factory](cli::Command& self, const resource& res) {
            // findChild has to find the subcommand, so these calls depend on the standard commands
            // being attached to the group before this callback runs.
            setLongHelp(
                self, "list",
                "List the account's collections. The index declares no free-text search — "
                "page/per_page only, so there is no -q — and it returns each collection WITHOUT "
                "its member ids; use `shelvora collections get <id>` for those.");
            setLongHelp(
                self, "get",
                "Get a collection including its member publication ids. Members are id-only "
                "references, which is all the API returns; to list the member records themselves "
                "run `shelvora publications list --collection-id <id>` — an unknown or "
                "cross-tenant collection is rejected; an empty one returns an empty page.");
            setLongHelp(
                self, "create",
                "Create a collection from JSON (-f/stdin), --set overrides, or --edit.\n\n"
                "MEMBERSHIP: pass the members inline as `publications` — one request creates the "
                "collection, its owner role and its membership in a single transaction, which is "
                "why there is no separate \"create, then add\" workflow. add-publication is for "
                "changing a collection that already exists.");
            setLongHelp(
                self, "update",
                "Update a collection from JSON (-f/stdin), --set overrides, or --edit.\n\n"
                "MEMBERSHIP: a present `publications` array REPLACES the membership wholesale — "
                "`[]` clears every member, and omitting the key leaves membership untouched. Pass "
                "the full member list, or use add-publication/remove-publication for single "
                "changes.");
            // Passing the resource's own projection keeps the output of add-publication in step
            // with the detail output of the group.
            self.addCommand(newAddPublicationCmd(factory, res.detail));
            self.addCommand(newRemovePublicationCmd(factory));
        });
    group->shortHelp = "Manage collections (list, get, create, update, delete, membership)";
    return group;
}

}  // namespace shelvora::cmd
