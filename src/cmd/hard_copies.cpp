/*
 * Defines the hard-copies and hard-copy-locations groups. Each has a resource description, from
 * which the shared code makes the standard subcommands, and a callback that adds its own: borrow
 * and return for copies, update and merge for locations. The projections and small text helpers
 * turn API records into list lines and detail views, and the special commands render through the
 * same projections. Commands that end a loan or merge a location go through confirmThenRender;
 * borrow and rename send their request directly.
 */
#include <charconv>

#include <fmt/format.h>

#include "api/describe.hpp"
#include "api/requests.hpp"
#include "client/paths.hpp"
#include "cmd/api_client.hpp"
#include "cmd/commands.hpp"
#include "cmd/merge_flags.hpp"
#include "cmd/record_fields.hpp"
#include "cmd/record_text.hpp"
#include "cmd/resources.hpp"
#include "cmd/results.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "output/value.hpp"
#include "upload/attach_body.hpp"

namespace shelvora::cmd {

namespace {

// A loan is active when the record has a non-empty current_transaction whose return_date reads as
// empty. A loan object that has a return date does not count, although renderCurrentTransaction
// still describes it.
bool isOnLoan(const nlohmann::json& record) {
    // Initialised with "=", because braces around a single JSON value can wrap it in an array.
    nlohmann::json loan = member(record, "current_transaction");
    return nonEmptyObject(loan) && stringMember(loan, "return_date").empty();
}

output::ListProjection hardCopiesListProjection() {
    return output::ListProjection{
        .Singular = "hard copy",
        .Plural = "hard copies",
        .ID = [](const nlohmann::json& copy) { return idString(member(copy, "id")); },
        .Title =
            [](const nlohmann::json& copy) {
                if (auto shelfmark = stringMember(copy, "shelfmark"); !shelfmark.empty())
                    return shelfmark;
                // A copy without a shelfmark still needs a title, so its id stands in: id 7 gives
                // "#7".
                return "#" + idString(member(copy, "id"));
            },
        .Meta =
            [](const nlohmann::json& copy) {
                // Parts without a value are left out instead of added empty. The order is fixed as
                // location, publication, loan, so a borrowed copy with no location starts with its
                // publication.
                std::vector<std::string> meta;
                if (auto location = stringMember(copy, "location"); !location.empty())
                    meta.push_back(location);
                if (auto publication = output::TitleWithID(member(copy, "publication"));
                    !publication.empty())
                    meta.push_back("pub " + publication);
                if (isOnLoan(copy))
                    meta.emplace_back("on loan");
                return meta;
            },
        .URL = nullptr,
    };
}

// The fields both hard-copy views share; the loan views leave out the publication.
output::DetailProjection hardCopyProjection(bool withPublication) {
    output::DetailProjection projection;
    projection.Order = {{"id", "ID"},
                        {"location", "Location"},
                        {"shelfmark", "Shelfmark"},
                        {"reference_book", "Reference book"},
                        {"uuid", "UUID"}};
    // Added at this point so that the publication comes before the loan; without it, the loan
    // follows the UUID directly.
    if (withPublication) {
        projection.Order.push_back({"publication", "Publication"});
        // Link and Render are looked up by the same field key that Order lists, so renaming a key
        // means changing it in each of them.
        projection.Link["publication"] = publicationRefLink("publication");
    }
    projection.Order.push_back({"current_transaction", "Loan"});
    projection.Render["current_transaction"] = renderCurrentTransaction;
    return projection;
}

std::unique_ptr<cli::Command> newBorrowCmd(const Factory& factory) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "borrow <id>";
    cmd->example =
        "  shelvora hard-copies borrow 7\n"
        "  shelvora hard-copies borrow 7 --borrower 5";
    cmd->shortHelp =
        "Borrow a hard copy (admin/librarian may pass --borrower; others borrow for themselves)";
    cmd->longHelp =
        "Borrow a hard copy. Reference books cannot be borrowed — the API rejects them with 422.";
    cmd->args = cli::ExactArgs(1);
    // Given records whether the flag was passed as well as its value, which lets the handler tell
    // an omitted borrower from an explicit 0.
    auto borrower = std::make_shared<cli::Given<std::int64_t>>();
    cmd->flags().addInt(borrower.get(), "borrower", '\0', 0,
                        "borrower user id (admin/librarian only; omit to borrow for yourself)");
    cmd->run = [&factory, borrower](cli::Command& self, const cli::Args& args) -> core::Status {
        auto api = clientFor(self, factory);
        if (!api)
            return core::Fail(api.error());
        // Starts as an explicit object because a default-constructed JSON value is null. Without
        // the flag the body is {}; with --borrower 5 it is {"borrower_id":5}.
        nlohmann::ordered_json body = nlohmann::ordered_json::object();
        if (borrower->given)
            body["borrower_id"] = borrower->value;
        auto record = api->BorrowHardCopy(self.context(), args[0], upload::CompactBody(body));
        if (!record)
            return core::Fail(record.error());
        return render(self, factory, *record, hardCopyProjection(false));
    };
    return cmd;
}

std::unique_ptr<cli::Command> newReturnCmd(const Factory& factory) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "return <id>";
    cmd->example =
        "  shelvora hard-copies return 7\n"
        "  shelvora hard-copies return 7 --yes";
    cmd->shortHelp = "Return a borrowed hard copy (ends the active loan)";
    cmd->args = cli::ExactArgs(1);
    auto yes = std::make_shared<bool>();
    addYesFlag(*cmd, yes.get());
    cmd->run = [&factory, yes](cli::Command& self, const cli::Args& args) -> core::Status {
        const std::string& id = args[0];
        auto api = clientFor(self, factory);
        if (!api)
            return core::Fail(api.error());
        // The request is wrapped in a lambda so that confirmThenRender can ask first and send
        // afterwards. The lambda captures locals by reference, so it must not be kept beyond this
        // call.
        return confirmThenRender(
            self, factory, *yes, fmt::format("Return hard copy {}? This ends the active loan.", id),
            [&] { return api->ReturnHardCopy(self.context(), id); }, "", hardCopyProjection(false));
    };
    return cmd;
}

// A count given as text ("01", "+1") still reads as the number it spells.
bool readsAsOne(std::string_view text) {
    // std::from_chars does not accept a leading plus sign, so one is removed first. A second one,
    // as in "++1", still makes the parse fail.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed: "01" passes, while "1.0" stops at the dot and does not.
    // Empty, non-numeric or out-of-range text sets an error code and also counts as not one.
    return ec == std::errc() && end == text.data() + text.size() && value == 1;
}

output::ListProjection hardCopyLocationsListProjection() {
    return output::ListProjection{
        .Singular = "location",
        .Plural = "locations",
        .ID = [](const nlohmann::json& l) { return stringMember(l, "id"); },
        .Title = [](const nlohmann::json& l) { return stringMember(l, "name"); },
        .Meta =
            [](const nlohmann::json& l) {
                std::vector<std::string> meta;
                auto count = idString(member(l, "hard_copies_count"));
                // A missing count adds nothing. Otherwise "1" gives "1 hard copy", while "0" and
                // "3" take the plural.
                if (!count.empty())
                    meta.push_back(count + (readsAsOne(count) ? " hard copy" : " hard copies"));
                return meta;
            },
        .URL = nullptr,
    };
}

output::DetailProjection hardCopyLocationsDetailProjection() {
    output::DetailProjection projection;
    projection.Order = {{"id", "ID"}, {"name", "Name"}, {"hard_copies_count", "Hard copies"}};
    return projection;
}

std::unique_ptr<cli::Command> newLocationUpdateCmd(const Factory& factory) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "update <id> --name <name>";
    cmd->example = "  shelvora hard-copy-locations update 2 --name \"Reading room\"";
    cmd->shortHelp = "Rename a hard-copy location (propagates to all its hard copies)";
    cmd->args = cli::ExactArgs(1);
    auto name = std::make_shared<std::string>();
    // The handler sends the name without testing for it and relies on this flag being marked as
    // required.
    cmd->flags()
        .addString(name.get(), "name", '\0', "", "new location name (required)")
        .markRequired();
    cmd->run = [&factory, name](cli::Command& self, const cli::Args& args) -> core::Status {
        auto api = clientFor(self, factory);
        if (!api)
            return core::Fail(api.error());
        // The nested braces make an object, {"name":"Reading room"}; a single pair of braces would
        // make a two-element array.
        nlohmann::ordered_json body{{"name", *name}};
        auto record =
            api->UpdateHardCopyLocation(self.context(), args[0], upload::CompactBody(body));
        if (!record)
            return core::Fail(record.error());
        return render(self, factory, *record, hardCopyLocationsDetailProjection());
    };
    return cmd;
}

// The source location is named by id and the target by name. The typed target goes into the
// request body as it is, while the question and the closing message show it quoted, so its spaces
// stay visible.
std::unique_ptr<cli::Command> newLocationMergeCmd(const Factory& factory) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "merge <id> --into <target-location-name>";
    cmd->example = "  shelvora hard-copy-locations merge 2 --into \"Main stacks\" --yes";
    cmd->shortHelp = "Merge a hard-copy location into another (by name; destructive)";
    cmd->args = cli::ExactArgs(1);
    auto opts = std::make_shared<mergeOptions>();
    addMergeFlags(*cmd, *opts, "target location name to merge into (required)");
    cmd->run = [&factory, opts](cli::Command& self, const cli::Args& args) -> core::Status {
        const std::string& id = args[0];
        // References into args and opts are enough here: opts is kept alive by the handler's
        // capture, and both outlast the confirmation call that uses them.
        const std::string& target = opts->into;
        auto api = clientFor(self, factory);
        if (!api)
            return core::Fail(api.error());
        nlohmann::ordered_json body{{"target_location_name", target}};
        return confirmThenRender(
            self, factory, opts->yes,
            fmt::format("Merge location {} into {}? The source will be merged away.", id,
                        core::Quote(target)),
            [&] {
                return api->MergeHardCopyLocation(self.context(), id, upload::CompactBody(body));
            },
            fmt::format("Merged location {} into {} (queued).", id, core::Quote(target)),
            hardCopyLocationsDetailProjection());
    };
    return cmd;
}

}  // namespace

// Shortens a timestamp to its date and returns any other text unchanged, so an unexpected value is
// still shown. A late evening at offset -05:00 keeps its own day, even though it is already the
// next day in UTC.
std::string dateOnly(std::string_view text) {
    // The fields, not the point in time: the date as written in its own offset is wanted, and
    // a timestamp the clock cannot hold is still a timestamp.
    if (!core::ParseRFC3339Fields(text))
        return std::string(text);
    return std::string(text.substr(0, 10));  // "YYYY-MM-DD"
}

// Builds the text piece by piece, in the form "borrowed <date> by <borrower>, returned <date>",
// and skips each part that is missing. A loan with none of them still reads "borrowed"; a null or
// empty loan gives an empty string.
std::string renderCurrentTransaction(const nlohmann::json& loan) {
    if (!nonEmptyObject(loan))
        return "";
    std::string text = "borrowed";
    if (auto borrowed = stringMember(loan, "borrowing_date"); !borrowed.empty())
        text += " " + dateOnly(borrowed);
    if (auto borrower = userLabel(member(loan, "borrower")); !borrower.empty())
        text += " by " + borrower;
    if (auto returned = stringMember(loan, "return_date"); !returned.empty())
        text += ", returned " + dateOnly(returned);
    return text;
}

resource hardCopiesResource() {
    // Held by shared_ptr because the list command receives the same descriptor and needs it after
    // this description has been copied or destroyed.
    auto list = std::make_shared<listDescriptor>();
    list->searchPath = client::paths::HardCopies;
    list->queryParam = "q";
    filterFlag location;
    location.flag = "location";
    location.param = "location";
    location.help = "physical location";
    filterFlag availability;
    availability.flag = "availability";
    availability.param = "availability";
    // Makes this a boolean filter; the location filter above keeps the default kind.
    availability.kind = filterKind::filterBool;
    availability.help = "only borrowable copies";
    list->filters = {location, availability};
    list->projection = hardCopiesListProjection();
    list->fetchPage = listPageFetcher(pager::ListHardCopies);

    // Every operation is set here, so the group gets get, create, update, delete and list. The
    // schema pointers are read when a write command runs, so the objects SchemaOf refers to must
    // still exist by then.
    return resource{
        .name = "hard-copies",
        .single = "hard copy",
        .get = &client::Client::GetHardCopy,
        .create = &client::Client::CreateHardCopy,
        .createReq = &api::SchemaOf<api::V2HardCopyCreateRequest>(),
        .update = &client::Client::UpdateHardCopy,
        .updateReq = &api::SchemaOf<api::V2HardCopyUpdateRequest>(),
        .del = &client::Client::DeleteHardCopy,
        .list = std::move(list),
        .detail = hardCopyProjection(true),
    };
}

std::unique_ptr<cli::Command> newHardCopiesCmd(const Factory& factory) {
    return newResourceGroupCmd(factory, "hard-copies", hardCopiesResource,
                               [&factory](cli::Command& group, const resource&) {
                                   group.addCommand(newBorrowCmd(factory));
                                   group.addCommand(newReturnCmd(factory));
                               });
}

resource hardCopyLocationsResource() {
    auto list = std::make_shared<listDescriptor>();
    list->searchPath = client::paths::HardCopyLocations;
    list->queryParam = "q";
    list->projection = hardCopyLocationsListProjection();
    list->fetchPage = listPageFetcher(pager::ListHardCopyLocations);

    // With create, update and del left unset, the shared code adds only get and list. The group's
    // update command is its own, since it takes --name instead of a JSON body.
    return resource{
        .name = "hard-copy-locations",
        .single = "hard-copy location",
        .get = &client::Client::GetHardCopyLocation,
        .list = std::move(list),
        .detail = hardCopyLocationsDetailProjection(),
    };
}

std::unique_ptr<cli::Command> newHardCopyLocationsCmd(const Factory& factory) {
    auto group = newResourceGroupCmd(factory, "hard-copy-locations", hardCopyLocationsResource,
                                     [&factory](cli::Command& self, const resource&) {
                                         self.addCommand(newLocationUpdateCmd(factory));
                                         self.addCommand(newLocationMergeCmd(factory));
                                     });
    // Replaces the text "Manage hard-copy-locations" set by the group head. The subcommands are
    // listed by hand, so this line must change along with them.
    group->shortHelp = "Manage hard-copy locations (list, get, update, merge)";
    return group;
}

}  // namespace shelvora::cmd
