/*
 * Serves users, tasks and assets, with AddPeopleRoutes registering all three groups. Records live
 * in the call's catalogue, while avatar and asset files live in the tenant's object store and are
 * reached by the key kept in the record. AttachUpload turns an upload named in the request body
 * into that stored file reference. Code that drops or replaces such a reference must also erase
 * the old object. Deleting a record first clears what points at it, such as a task's assignee or a
 * publication's asset list.
 */
#include <algorithm>

#include "tenantsim/attach.hpp"
#include "tenantsim/library.hpp"
#include "tenantsim/schema.hpp"

namespace shelvora::tenantsim {
namespace {

// One list for the presign route, the early check and the attach step, so that a type accepted at
// one stage is not refused at the next.
const std::vector<std::string> kAvatarTypes = {"image/png", "image/heic", "image/jpeg"};

User& UserArg(Call& call, const std::string& text) {
    auto id = ParseInt(text);
    auto it = id ? call.cat.users.find(*id) : call.cat.users.end();
    if (it == call.cat.users.end())
        NotFound("user " + text);
    return it->second;
}

Task& TaskArg(Call& call, const std::string& text) {
    auto id = ParseInt(text);
    auto it = id ? call.cat.tasks.find(*id) : call.cat.tasks.end();
    if (it == call.cat.tasks.end())
        NotFound("task " + text);
    return it->second;
}

Asset& AssetArg(Call& call, const std::string& id) {
    auto it = call.cat.assets.find(id);
    if (it == call.cat.assets.end())
        NotFound("asset " + id);
    return it->second;
}

// Passes only the exact role "admin". The text in what finishes the refusal, so "delete users"
// gives "only admins may delete users".
void RequireAdmin(const Call& call, const char* what) {
    if (call.caller.role != "admin")
        Refuse(403, "Forbidden", std::string("only admins may ") + what);
}

// Asks only for an @ with text on both sides: "a@b" passes, "@b" and "a@" do not. self is the user
// being edited, so keeping one's own address is no conflict; on create it is null, and whoever
// already holds the address blocks it.
void CheckEmail(Call& call, const std::string& email, const User* self) {
    std::size_t at = email.find('@');
    if (at == std::string::npos || at == 0 || at + 1 == email.size())
        Invalid("email: \"" + email + "\" is not an e-mail address");
    const User* other = call.cat.userByEmail(email);
    if (other != nullptr && other != self)
        Refuse(422, "EmailTaken", "email has already been taken");
}

// Splits at the first space: "Anna Maria Berg" gives "Anna" and "Maria Berg". Without a space,
// substr runs to the end, so the whole name becomes the first name and the last name is empty.
void ApplyName(Json& doc, const std::string& name) {
    std::size_t space = name.find(' ');
    doc["name"] = name;
    doc["first_name"] = name.substr(0, space);
    doc["last_name"] = space == std::string::npos ? "" : name.substr(space + 1);
}

// Writes the fields that were sent and leaves the rest, so it serves create and update alike. It
// does not check name, e-mail or roles itself; callers must do that first, because the fields are
// written straight into the user.
void ApplyUser(Call& call, User& u, const Json& body) {
    for (const char* key : {"email", "employee_number", "locale", "phone_number", "roles",
                            "task_email_notifications"})
        if (body.contains(key))
            u.doc[key] = body[key];
    if (body.contains("name"))
        ApplyName(u.doc, body["name"]);
    if (body.value("remove_avatar", false) && u.avatar) {
        call.tenant.objects.erase(u.avatar->key);
        u.avatar.reset();
    }
    if (body.contains("avatar")) {
        // The new upload is attached before the old object is erased, so if attaching fails the
        // user still has the previous avatar.
        FileRef avatar = AttachUpload(call.tenant, body["avatar"], "avatar", kAvatarTypes);
        if (u.avatar)
            call.tenant.objects.erase(u.avatar->key);
        u.avatar = std::move(avatar);
    }
    u.doc["updated_at"] = NowRfc3339();
}

void AddUserRoutes(Api& api) {
    PresignRoute(api, "/users/avatar/presign", kUsersWrite, kAvatarTypes);
    api.add(
        "GET", "/users", kUsersRead,
        [](Call& call) {
            std::string q = Lower(call.param("q").value_or(""));
            std::vector<std::string> roles;
            // roles[] may be repeated, so each occurrence is read by its index; one bad value
            // rejects the whole request.
            for (std::size_t i = 0; i < call.req.get_param_value_count("roles[]"); ++i) {
                std::string role = call.req.get_param_value("roles[]", i);
                if (role != "admin" && role != "librarian")
                    Invalid("roles[]: invalid value \"" + role + "\" (want admin or librarian)");
                roles.push_back(role);
            }
            Renderer render = call.render();
            std::function<bool(const User&)> keep = [&](const User& u) {
                // Several roles work as alternatives: the user is dropped only if none of the
                // requested roles is in the record.
                if (!roles.empty() &&
                    std::none_of(roles.begin(), roles.end(), [&](const std::string& r) {
                        return std::find(u.doc["roles"].begin(), u.doc["roles"].end(), r) !=
                               u.doc["roles"].end();
                    }))
                    return false;
                std::string hay = Lower(u.doc["name"].get<std::string>() + "\n" +
                                        u.doc["email"].get<std::string>());
                return q.empty() || hay.find(q) != std::string::npos;
            };
            AnswerSlice(call, call.tenant.views.users, q.empty() && roles.empty() ? nullptr : keep,
                        [&](const User& u) { return render.user(u); });
        },
        {"page", "per_page", "q", "roles[]"});
    api.add("GET", "/users/me", "", [](Call& call) {
        Json me = call.render().user(call.cat.users.at(call.caller.userId));
        // Only the current user's record tells which account (tenant) it belongs to.
        me["account"] = {{"name", "Tenantsim Library"}, {"subdomain", "tenantsim"}};
        call.answer(200, me);
    });
    api.add("GET", "/users/{id}", kUsersRead,
            [](Call& call) { call.answer(200, call.render().user(UserArg(call, call.args[0]))); });
    api.add("POST", "/users", kUsersWrite, [](Call& call) {
        Validate(call.body, schemas::kUserCreate);
        RequireAdmin(call, "create users");
        std::string name = call.body["name"];
        if (name.empty())
            Invalid("name must not be empty");
        CheckEmail(call, call.body["email"], nullptr);
        // The upload is tested before an id is taken from the counter, so an avatar refused here
        // does not use up a user id.
        if (call.body.contains("avatar"))
            CheckUpload(call.tenant, call.body["avatar"], "avatar", kAvatarTypes);
        User u;
        int64_t id = call.cat.nextUserId++;
        std::string now = NowRfc3339();
        u.doc = {{"id", id},         {"employee_number", ""},  {"phone_number", ""},
                 {"locale", "en"},   {"roles", Json::array()}, {"task_email_notifications", true},
                 {"created_at", now}};
        ApplyUser(call, u, call.body);
        call.answer(201,
                    call.render().user(call.cat.users.emplace(id, std::move(u)).first->second));
    });
    api.add("PATCH", "/users/{id}", kUsersWrite, [](Call& call) {
        Validate(call.body, schemas::kUserUpdate);
        User& u = UserArg(call, call.args[0]);
        bool self = u.doc["id"] == call.caller.userId;
        if (!self)
            RequireAdmin(call, "change other users");
        // Compared with the stored value, so users can send their own unchanged roles without
        // being admin. Arrays compare element by element, so the same roles in another order count
        // as a change.
        if (call.body.contains("roles") && call.body["roles"] != u.doc["roles"])
            RequireAdmin(call, "change roles");
        if (call.body.contains("email"))
            CheckEmail(call, call.body["email"], &u);
        if (call.body.contains("name") && call.body["name"].get<std::string>().empty())
            Invalid("name must not be empty");
        bool password = call.body.contains("password"),
             confirmation = call.body.contains("password_confirmation");
        // Both or neither must be present. Inside this branch a true password means that the
        // confirmation is the missing one.
        if (password != confirmation)
            Invalid(password ? "password_confirmation missing" : "password missing");
        if (password) {
            std::string pw = call.body["password"];
            if (call.body["password_confirmation"] != pw)
                Invalid("password_confirmation does not match password");
            if (pw.size() < 8)
                Invalid("password is too short (at least 8 characters)");
        }
        // The avatar is tested here although ApplyUser attaches it later, because by then the
        // password and other fields would already have been changed.
        if (call.body.contains("avatar"))
            CheckUpload(call.tenant, call.body["avatar"], "avatar", kAvatarTypes);
        if (call.body.value("remove_avatar", false) && call.body.contains("avatar"))
            Invalid("avatar and remove_avatar cannot be combined");
        if (password)
            SetPassword(u, call.body["password"].get<std::string>());
        ApplyUser(call, u, call.body);
        call.answer(200, call.render().user(u));
    });
    api.add("DELETE", "/users/{id}", kUsersWrite, [](Call& call) {
        RequireAdmin(call, "delete users");
        User& u = UserArg(call, call.args[0]);
        int64_t id = u.doc["id"];
        if (id == call.caller.userId || id == call.cat.adminUserId)
            Invalid("this user cannot be deleted");
        // Open loans block the deletion, as they would otherwise name a borrower who no longer
        // exists. A loan with a return date does not count.
        for (const auto& [hid, hc] : call.cat.hardCopies)
            if (hc.loan && !hc.loan->returnDate && hc.loan->borrowerId == id)
                Refuse(422, "UserHasLoans",
                       "user " + call.args[0] + " still has borrowed hard copies");
        // The tasks stay and lose their assignee, so the list filter assignee_id=unassigned finds
        // them afterwards.
        for (auto& [tid, t] : call.cat.tasks)
            if (t.assigneeId == id)
                t.assigneeId.reset();
        if (u.avatar)
            call.tenant.objects.erase(u.avatar->key);
        call.cat.users.erase(id);
        call.noContent();
    });
}

// All filters that are given must hold; an absent one lets the task pass. The const operator[]
// does not add missing keys, so a task document must already contain the fields read here, and
// reference must be an object for value() to work.
bool TaskMatches(const Call& call, const Task& t) {
    auto eq = [&](const char* param, const Json& value) {
        auto v = call.param(param);
        return !v || value == *v;
    };
    const Json& d = t.doc;
    // "closed" stands for a group of statuses, done, cancelled and ignored, so it needs its own
    // branch ahead of the plain comparison.
    if (auto status = call.param("status"); status && *status == "closed") {
        if (d["status"] != "done" && d["status"] != "cancelled" && d["status"] != "ignored")
            return false;
    } else if (!eq("status", d["status"])) {
        return false;
    }
    if (!eq("priority", d["priority"]) || !eq("type", d["type"]))
        return false;
    const Json& ref = d["reference"];
    if (!eq("reference_type", ref.value("type", Json(""))))
        return false;
    // The stored id may be a string or a number. A number is dumped to text, so 12 matches "12"; a
    // string is read directly, because dump() would put quotes around it and the comparison would
    // fail.
    if (auto rid = call.param("reference_id");
        rid && (!ref.contains("id") ||
                (ref["id"].is_string() ? ref["id"].get<std::string>() : ref["id"].dump()) != *rid))
        return false;
    if (auto assignee = call.param("assignee_id")) {
        if (*assignee == "unassigned"
                ? t.assigneeId.has_value()
                : (!t.assigneeId || std::to_string(*t.assigneeId) != *assignee))
            return false;
    }
    if (auto search = call.param("search")) {
        std::string hay =
            Lower(d["title"].get<std::string>() + "\n" + d["description"].get<std::string>());
        if (hay.find(Lower(*search)) == std::string::npos)
            return false;
    }
    return true;
}

// An absent parameter passes; a given one, even if empty, must be in the list. Without this check
// a mistyped status would give an empty result instead of an error.
void CheckEnumParam(const Call& call, const char* param, std::vector<std::string> allowed) {
    auto v = call.param(param);
    if (v && std::find(allowed.begin(), allowed.end(), *v) == allowed.end())
        Invalid(std::string(param) + ": invalid value \"" + *v + "\"");
}

void AddTaskRoutes(Api& api) {
    api.add(
        "GET", "/tasks", kTasksRead,
        [](Call& call) {
            CheckEnumParam(
                call, "status",
                {"open", "in_progress", "in_review", "done", "cancelled", "ignored", "closed"});
            CheckEnumParam(call, "priority", {"low", "medium", "high"});
            CheckEnumParam(call, "reference_type",
                           {"publication", "authority", "asset", "publication_import"});
            CheckEnumParam(call, "sort", {"due_date", "priority"});
            CheckEnumParam(
                call, "type",
                {"generic", "internal_mail_order", "doi_duplicate_review", "isbn_duplicate_review",
                 "file_duplicate_review", "data_quality_summary", "failed_import_review",
                 "quality_review", "recurring_instance", "error_report"});
            if (auto a = call.param("assignee_id"); a && *a != "unassigned" && !ParseInt(*a))
                Invalid("assignee_id: invalid value \"" + *a + "\" (want a user id or unassigned)");
            std::vector<const Task*> found;
            for (const auto& [id, t] : call.cat.tasks)
                if (TaskMatches(call, t))
                    found.push_back(&t);
            auto sort = call.param("sort");
            // Turns a priority into a sort key: high is 0, medium is 1 and everything else, such
            // as low, is 2, so high comes first.
            auto rank = [](const Json& p) { return p == "high" ? 0 : p == "medium" ? 1 : 2; };
            // Due dates are compared as text, which gives date order as long as they share one
            // year-first format. The stable sort leaves tasks with equal keys in catalogue order,
            // as does the priority sort below.
            if (sort == "due_date")
                std::stable_sort(found.begin(), found.end(), [](const Task* a, const Task* b) {
                    return a->doc["due_date"].get<std::string>() <
                           b->doc["due_date"].get<std::string>();
                });
            if (sort == "priority")
                std::stable_sort(found.begin(), found.end(), [&](const Task* a, const Task* b) {
                    return rank(a->doc["priority"]) < rank(b->doc["priority"]);
                });
            Paging paging = call.paging(100);
            Renderer render = call.render();
            std::vector<SharedText> page;
            // Only the tasks of the requested page are rendered, but the answer also gets
            // found.size(), the number of matches before paging.
            auto [first, last] = paging.range(found.size());
            for (std::size_t i = first; i < last; ++i)
                page.push_back(std::make_shared<const std::string>(render.task(*found[i]).dump()));
            call.answerPage(page, found.size());
        },
        {"page", "per_page", "search", "status", "priority", "type", "reference_type",
         "reference_id", "assignee_id", "sort"});
    api.add("GET", "/tasks/{id}", kTasksRead,
            [](Call& call) { call.answer(200, call.render().task(TaskArg(call, call.args[0]))); });
    api.add("PATCH", "/tasks/{id}", kTasksWrite, [](Call& call) {
        Validate(call.body, schemas::kTaskUpdate);
        Task& t = TaskArg(call, call.args[0]);
        // The assignee is checked before any field is written, so an unknown user leaves the whole
        // task unchanged.
        if (call.body.contains("assignee_id")) {
            int64_t assignee = call.body["assignee_id"].get<int64_t>();
            if (!call.cat.users.contains(assignee))
                Invalid("assignee_id: unknown user " + std::to_string(assignee));
            t.assigneeId = assignee;
        }
        for (const char* key :
             {"comment", "description", "due_date", "priority", "status", "title"})
            if (call.body.contains(key))
                t.doc[key] = call.body[key];
        // display_title is stored separately, so it has to follow a new title or the two would
        // differ.
        if (call.body.contains("title"))
            t.doc["display_title"] = call.body["title"];
        t.doc["updated_at"] = NowRfc3339();
        call.answer(200, call.render().task(t));
    });
}

void AddAssetRoutes(Api& api) {
    // The same type list is repeated where a file is replaced below; a new type has to be added in
    // both places.
    PresignRoute(api, "/assets/presign", kLibraryWrite, {"application/pdf"});
    api.add("GET", "/assets/{id}", kLibraryRead, [](Call& call) {
        call.answer(200, call.render().asset(AssetArg(call, call.args[0])));
    });
    api.add("POST", "/assets", kLibraryWrite, [](Call& call) {
        Validate(call.body, schemas::kAssetCreate);
        int64_t pid = call.body["publication_id"].get<int64_t>();
        auto it = call.cat.publications.find(pid);
        if (it == call.cat.publications.end())
            Invalid("publication_id: unknown publication " + std::to_string(pid));
        Asset& a = CreateAsset(call, pid, call.body, "");
        // CreateAsset's result is entered in the publication's list here, and the delete route
        // takes that entry out again.
        it->second.assets.push_back(a.id);
        call.answer(201, call.render().asset(a));
    });
    api.add("PATCH", "/assets/{id}", kLibraryWrite, [](Call& call) {
        Validate(call.body, schemas::kAssetUpdate);
        Asset& a = AssetArg(call, call.args[0]);
        if (call.body.contains("file")) {
            FileRef file =
                AttachUpload(call.tenant, call.body["file"], "file", {"application/pdf"});
            call.tenant.objects.erase(a.file.key);
            a.file = std::move(file);
        }
        if (call.body.contains("name"))
            a.name = call.body["name"];
        a.updatedAt = NowRfc3339();
        call.answer(200, call.render().asset(a));
    });
    api.add("DELETE", "/assets/{id}", kLibraryWrite, [](Call& call) {
        Asset& a = AssetArg(call, call.args[0]);
        // a is a reference into the asset map, so the publication's list and the stored file, both
        // found through it, have to be dealt with before the entry itself is erased. If the
        // publication no longer exists, the list step is skipped.
        if (auto it = call.cat.publications.find(a.publicationId);
            it != call.cat.publications.end())
            std::erase(it->second.assets, a.id);
        call.tenant.objects.erase(a.file.key);
        call.cat.assets.erase(call.args[0]);
        call.noContent();
    });
}

}  // namespace

void AddPeopleRoutes(Api& api) {
    AddUserRoutes(api);
    AddTaskRoutes(api);
    AddAssetRoutes(api);
}

}  // namespace shelvora::tenantsim
