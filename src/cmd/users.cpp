/*
 * Describes users to the generic resource commands and adds the avatar upload. usersResource
 * supplies the list, the detail view and the client calls for creating, reading, updating and
 * deleting. The upload checks the file locally, then passes a target to uploadAndAttach that says
 * how to presign, how to build the update body and how to send it. userDisplayName is shared with
 * the whoami output.
 */
#include "api/describe.hpp"
#include "api/requests.hpp"
#include "client/paths.hpp"
#include "cmd/api_client.hpp"
#include "cmd/commands.hpp"
#include "cmd/file_upload.hpp"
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
                // The email comes before the roles, and either is left out when empty. Roles admin
                // and librarian form one entry, "admin, librarian".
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
    // A link callback gets the whole user, not just the field as a renderer does, so it has to
    // fetch the avatar itself. The link text is the file name, or "Avatar" when there is none.
    projection.Link["avatar"] = [](const nlohmann::json& user, const output::ViewOpts&) {
        nlohmann::json avatar = member(user, "avatar");
        return urlLink(avatar, "url", filenameOr(avatar, "Avatar"));
    };
    return projection;
}

// Fixes the attribute name to "avatar" and so gives attachmentBody the signature that attachBody
// expects.
std::string buildAvatarUpdateBody(std::string_view id, const uploadFile& file) {
    return attachmentBody("avatar", id, file);
}

// The client and the file are both checked before the upload starts, so a missing login or an
// unsuitable file ends the command with nothing uploaded.
core::Status runUserUploadAvatar(cli::Command& cmd, const Factory& factory, const std::string& path,
                                 const std::string& id) {
    auto api = clientFor(cmd, factory);
    if (!api)
        return core::Fail(api.error());
    // The extension list in the message is written by hand and must match the keys of
    // avatarImageTypes, as must the help of the --file flag.
    auto file = checkImageFile(path, avatarImageTypes(), "avatar", ".jpg, .jpeg, .png or .heic");
    if (!file)
        return core::Fail(file.error());
    // The attach callback holds id by reference. That works because target is local and id belongs
    // to the caller, so it outlives the upload.
    uploadTarget target{
        .presign = upload::PresignUserAvatar,
        .attachBody = buildAvatarUpdateBody,
        .attach = [&id](const client::Client& c, const core::Context& ctx,
                        std::string body) { return c.UpdateUser(ctx, id, std::move(body)); },
        .detail = usersDetailProjection(),
    };
    return uploadAndAttach(cmd, factory, *api, *file, target);
}

std::unique_ptr<cli::Command> newUploadAvatarCmd(const Factory& factory) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "upload-avatar <id>";
    cmd->example = "  shelvora users upload-avatar 5 -f face.jpg";
    cmd->shortHelp = "Upload a user avatar image (presign → S3 → update)";
    cmd->longHelp =
        "Upload an avatar image and set it on the user. The file is presigned, uploaded directly "
        "to object storage, then attached via PATCH /users/{id}. Accepted types: JPEG, PNG, "
        "HEIC; the server enforces max 2 MB and 2048×2048.";
    cmd->args = cli::ExactArgs(1);
    // The flag writes through a raw pointer after this function has returned. The copy of the
    // shared pointer captured by run keeps the string alive until then and lets run read the
    // parsed path.
    auto file = std::make_shared<std::string>();
    cmd->flags()
        .addString(file.get(), "file", 'f', "",
                   "path to the avatar image (required; .jpg/.jpeg/.png/.heic)")
        .markRequired();
    cmd->run = [&factory, file](cli::Command& self, const cli::Args& args) {
        return runUserUploadAvatar(self, factory, *file, args[0]);
    };
    return cmd;
}

}  // namespace

// Tries the name, then the email, then the id. First name Ada without a last name gives "Ada",
// because trimming removes the joining space; a user with neither name nor email and id 5 gives
// "#5". The result is therefore never empty.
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
    list->searchPath = client::paths::Users;
    list->queryParam = "q";
    filterFlag role;
    role.flag = "role";
    // The request parameter carries brackets, while the flag the user types is plain "role".
    role.param = "roles[]";
    role.kind = filterKind::filterEnum;
    // The help text below repeats these values, so both have to change together.
    role.enumValues = {"admin", "librarian"};
    role.help = "filter by role (admin|librarian)";
    list->filters = {role};
    list->projection = usersListProjection();
    list->fetchPage = listPageFetcher(pager::ListUsers);

    // createReq and updateReq store addresses, so SchemaOf has to return references to objects
    // that outlive the resource. Creating and updating use different request types; a field added
    // to one does not appear in the other.
    return resource{
        .name = "users",
        .single = "user",
        .get = &client::Client::GetUser,
        .create = &client::Client::CreateUser,
        .createReq = &api::SchemaOf<api::V2UserCreateRequest>(),
        .update = &client::Client::UpdateUser,
        .updateReq = &api::SchemaOf<api::V3UserUpdateRequest>(),
        .del = &client::Client::DeleteUser,
        .list = std::move(list),
        .detail = usersDetailProjection(),
    };
}

std::unique_ptr<cli::Command> newUsersCmd(const Factory& factory) {
    // The upload is not one of the generic actions, so it is added to the group through the
    // callback.
    return newResourceGroupCmd(factory, "users", usersResource,
                               [&factory](cli::Command& group, const resource&) {
                                   group.addCommand(newUploadAvatarCmd(factory));
                               });
}

}  // namespace shelvora::cmd
