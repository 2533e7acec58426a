#include "cmd/record_fields.hpp"
#include "cmd/record_text.hpp"
#include "cmd/resources.hpp"
#include "core/text.hpp"
#include "output/value.hpp"

namespace shelvora::cmd {

namespace {

output::ListProjection usersListProjection() {
    return output::ListProjection{
        .Singular = "user",
        .Plural = "users",
        .ID = [](const nlohmann::json& user) { return idString(member(user, "id")); },
        .Title = userDisplayName,
        .Meta =
            [](const nlohmann::json& user) {
                std::vector<std::string> meta;
                if (auto email = stringMember(user, "email"); !email.empty())
                    meta.push_back(email);
                if (auto roles = output::JoinStrings(member(user, "roles"), ", "); !roles.empty())
                    meta.push_back(roles);
                return meta;
            },
        .URL = nullptr,
    };
}

output::DetailProjection usersDetailProjection() {
    output::DetailProjection projection;
    projection.Order = {{"id", "ID"},
                        {"email", "Email"},
                        {"first_name", "First name"},
                        {"last_name", "Last name"},
                        {"employee_number", "Employee number"},
                        {"phone_number", "Phone"},
                        {"locale", "Locale"},
                        {"roles", "Roles"},
                        {"avatar", "Avatar"}};
    projection.Render["roles"] = [](const nlohmann::json& roles) {
        return output::JoinStrings(roles, ", ");
    };
    projection.Link["avatar"] = [](const nlohmann::json& user, const output::ViewOpts&) {
        nlohmann::json avatar = member(user, "avatar");
        if (!avatar.is_object())
            avatar = nlohmann::json::object();
        std::string filename = stringMember(avatar, "filename");
        std::string url = stringMember(avatar, "url");
        return output::LinkSpec{filename.empty() ? "Avatar" : filename, url, url};
    };
    return projection;
}

}  // namespace

std::string userDisplayName(const nlohmann::json& user) {
    std::string name = std::string(
        core::TrimSpace(stringMember(user, "first_name") + " " + stringMember(user, "last_name")));
    if (!name.empty())
        return name;
    if (auto email = stringMember(user, "email"); !email.empty())
        return email;
    std::string fallback = "#";
    fallback += idString(member(user, "id"));
    return fallback;
}

resource usersResource() {
    auto list = std::make_shared<listDescriptor>();
    list->searchPath = "/users";
    list->queryParam = "q";
    filterFlag role;
    role.flag = "role";
    role.param = "roles[]";
    role.kind = filterKind::filterEnum;
    role.enumValues = {"admin", "librarian"};
    role.help = "filter by role (admin|librarian)";
    list->filters = {role};
    list->projection = usersListProjection();
    list->fetchPage = listPageFetcher(pager::kUsersList);

    return resource{
        .name = "users",
        .single = "user",
        .get = [](const client::Client& api, const core::Context& ctx,
                  std::string_view id) { return api.GetUser(ctx, id); },
        .create = [](const client::Client& api, const core::Context& ctx,
                     std::string body) { return api.CreateUser(ctx, std::move(body)); },
        .createReq = api::FindSchema("V2UserCreateRequest"),
        .update = [](const client::Client& api, const core::Context& ctx, std::string_view id,
                     std::string body) { return api.UpdateUser(ctx, id, std::move(body)); },
        .updateReq = api::FindSchema("V3UserUpdateRequest"),
        .del = [](const client::Client& api, const core::Context& ctx,
                  std::string_view id) { return api.DeleteUser(ctx, id); },
        .list = std::move(list),
        .detail = usersDetailProjection(),
    };
}

}  // namespace shelvora::cmd
