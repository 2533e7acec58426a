/*
 * Describes tasks to the generic resource commands and adds one command of its own, complete.
 * tasksResource bundles the list filters, the list and detail projections and the client call for
 * a single record; newTasksCmd hands that bundle to the group builder. The complete command skips
 * the generic path: it sends a fixed status update and renders the reply with the same detail
 * projection, so both views of a task look alike.
 */
#include "client/paths.hpp"
#include "cmd/api_client.hpp"
#include "cmd/commands.hpp"
#include "cmd/record_fields.hpp"
#include "cmd/record_text.hpp"
#include "cmd/resources.hpp"
#include "cmd/results.hpp"
#include "core/json_encode.hpp"
#include "core/text.hpp"

namespace shelvora::cmd {

namespace {

// The flag is what the user types and the param is what the request carries; they can differ, as
// in reference-type and reference_type. The value list travels with the flag, so a new accepted
// value has to be added there as well as to any help text that names it.
filterFlag enumFilter(std::string flag, std::string param, std::vector<std::string> values,
                      std::string help) {
    filterFlag f;
    f.flag = std::move(flag);
    f.param = std::move(param);
    f.kind = filterKind::filterEnum;
    f.enumValues = std::move(values);
    f.help = std::move(help);
    return f;
}

// The kind is left at the default of filterFlag. requiresFlag holds another flag's name without
// dashes, and an empty string means that the filter stands alone.
filterFlag textFilter(std::string flag, std::string param, std::string help,
                      std::string requiresFlag = "") {
    filterFlag f;
    f.flag = std::move(flag);
    f.param = std::move(param);
    f.help = std::move(help);
    f.requiresFlag = std::move(requiresFlag);
    return f;
}

// The dependency is declared on one side: reference-id requires reference-type, while
// reference-type mentions its partner only in the help text.
std::vector<filterFlag> tasksFilters() {
    return {
        enumFilter("status", "status",
                   {"open", "in_progress", "in_review", "done", "cancelled", "ignored", "closed"},
                   "task status (closed = done|cancelled|ignored)"),
        enumFilter("priority", "priority", {"low", "medium", "high"}, "task priority"),
        enumFilter("type", "type",
                   {"generic", "internal_mail_order", "doi_duplicate_review",
                    "isbn_duplicate_review", "file_duplicate_review", "data_quality_summary",
                    "failed_import_review", "quality_review", "recurring_instance", "error_report"},
                   "task type"),
        enumFilter("reference-type", "reference_type",
                   {"publication", "authority", "asset", "publication_import"},
                   "referenced record type (pair with --reference-id)"),
        textFilter("reference-id", "reference_id",
                   "referenced record id (requires --reference-type)", "reference-type"),
        textFilter("assignee-id", "assignee_id", "assignee user id, or 'unassigned'"),
        enumFilter("sort", "sort", {"due_date", "priority"}, "sort order"),
    };
}

// The callbacks receive a whole task record, unlike the renderers of the detail view, which get a
// single field.
output::ListProjection tasksListProjection() {
    return output::ListProjection{
        .Singular = "task",
        .Plural = "tasks",
        .ID = [](const nlohmann::json& t) { return idString(member(t, "id")); },
        .Title = [](const nlohmann::json& t) { return stringMember(t, "display_title"); },
        .Meta =
            [](const nlohmann::json& t) {
                // The key order fixes the order on screen. A key whose text is empty is skipped
                // without leaving a gap: a task with type generic, no status and priority high
                // gives just those two entries.
                std::vector<std::string> meta;
                for (const char* key : {"type", "status", "priority", "due_date"})
                    if (auto text = stringMember(t, key); !text.empty())
                        meta.push_back(text);
                return meta;
            },
        .URL = nullptr,
    };
}

// Joins type and id with a space, so type publication with id 7 reads "publication 7". If one of
// them is empty, trimming removes the space that would be left over. Anything but a non-empty
// object gives an empty string.
std::string renderTaskReference(const nlohmann::json& ref) {
    if (!nonEmptyObject(ref))
        return "";
    return std::string(
        core::TrimSpace(stringMember(ref, "type") + " " + idString(member(ref, "id"))));
}

// One line of compact JSON: sorted keys keep it stable between runs, and <, > and & are
// escaped like in every JSON the program writes.
std::string renderTaskDetails(const nlohmann::json& details) {
    if (!nonEmptyObject(details))
        return "";
    // An encoding failure becomes a placeholder text in this one field, so the rest of the task
    // can still be shown.
    auto encoded = core::json::Encode(details);
    if (!encoded)
        return "<unrenderable details: " + encoded.error().text() + ">";
    return *encoded;
}

// Order sets the sequence and labels of the fields. The keys used in Render must match those in
// Order; a field without an entry there has no special renderer here.
output::DetailProjection tasksDetailProjection() {
    output::DetailProjection projection;
    projection.Order = {{"id", "ID"},
                        {"display_title", "Title"},
                        {"type", "Type"},
                        {"status", "Status"},
                        {"priority", "Priority"},
                        {"due_date", "Due date"},
                        {"description", "Description"},
                        {"comment", "Comment"},
                        {"reference", "Reference"},
                        {"assignee", "Assignee"},
                        {"created_by", "Created by"},
                        {"details", "Details"},
                        {"created_at", "Created"},
                        {"updated_at", "Updated"}};
    projection.Render["reference"] = renderTaskReference;
    projection.Render["assignee"] = userLabel;
    projection.Render["created_by"] = userLabel;
    projection.Render["details"] = renderTaskDetails;
    return projection;
}

std::unique_ptr<cli::Command> newCompleteCmd(const Factory& factory) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "complete <id>";
    cmd->example = "  shelvora tasks complete 11";
    cmd->shortHelp = "Complete a task (marks it done)";
    cmd->longHelp =
        "Complete a task by writing status=done — e.g. resolving a quality-review task, which "
        "moves the derived quality_checked_at on its authority/publication.";
    // Exactly one argument is required, which is what makes reading args[0] in run valid.
    cmd->args = cli::ExactArgs(1);
    // The callback outlives this function and holds the factory by reference, so the factory must
    // live as long as the command.
    cmd->run = [&factory](cli::Command& self, const cli::Args& args) -> core::Status {
        auto api = clientFor(self, factory);
        if (!api)
            return core::Fail(api.error());
        // The id is passed on as typed. The reply to the update is what gets rendered below, so no
        // second request is needed to show the new state.
        auto record = api->UpdateTask(self.context(), args[0], R"({"status":"done"})");
        if (!record)
            return core::Fail(record.error());
        return render(self, factory, *record, tasksDetailProjection());
    };
    return cmd;
}

}  // namespace

// Only get, list and detail are set, so the create, update and delete members keep their defaults.
// A list filter or column is added through tasksFilters or tasksListProjection, not here.
resource tasksResource() {
    auto list = std::make_shared<listDescriptor>();
    list->searchPath = client::paths::Tasks;
    list->queryParam = "search";
    list->filters = tasksFilters();
    list->projection = tasksListProjection();
    list->fetchPage = listPageFetcher(pager::ListTasks);
    return resource{
        .name = "tasks",
        .single = "task",
        .get = &client::Client::GetTask,
        .list = std::move(list),
        .detail = tasksDetailProjection(),
    };
}

std::unique_ptr<cli::Command> newTasksCmd(const Factory& factory) {
    // The function itself is passed, not its result, so the builder decides when the description
    // is made. The callback then adds complete to the finished group.
    return newResourceGroupCmd(factory, "tasks", tasksResource,
                               [&factory](cli::Command& group, const resource&) {
                                   group.addCommand(newCompleteCmd(factory));
                               });
}

}  // namespace shelvora::cmd
