#include "client/client.hpp"

namespace shelvora::client {
namespace {

const std::string kPublications = "/publications";
const std::string kAssets = "/assets";
const std::string kAuthorities = "/authorities";
const std::string kHardCopies = "/hard_copies";
const std::string kLocations = "/hard_copies/locations";
const std::string kTasks = "/tasks";
const std::string kUsers = "/users";

}  // namespace

// Publications.
Client::Raw Client::GetPublication(Ctx ctx, std::string_view id) const {
    return getRaw(ctx, kPublications + segment(id));
}
Client::Raw Client::CreatePublication(Ctx ctx, std::string body) const {
    return post(ctx, kPublications, std::move(body));
}
Client::Raw Client::UpdatePublication(Ctx ctx, std::string_view id, std::string body) const {
    return patch(ctx, kPublications + segment(id), std::move(body));
}
core::Status Client::DeletePublication(Ctx ctx, std::string_view id) const {
    return del(ctx, kPublications + segment(id), nullptr);
}
core::Status Client::RemoveAuthorFromPublication(Ctx ctx, std::string_view pid,
                                                 std::string_view id) const {
    return del(ctx, kPublications + segment(pid) + "/authors" + segment(id), nullptr);
}
core::Status Client::RemoveEditorFromPublication(Ctx ctx, std::string_view pid,
                                                 std::string_view id) const {
    return del(ctx, kPublications + segment(pid) + "/editors" + segment(id), nullptr);
}
core::Status Client::RemoveCategoryFromPublication(Ctx ctx, std::string_view pid,
                                                   std::string_view id) const {
    return del(ctx, kPublications + segment(pid) + "/categories" + segment(id), nullptr);
}
core::Status Client::RemoveIdentifierFromPublication(Ctx ctx, std::string_view pid,
                                                     std::string_view id) const {
    return del(ctx, kPublications + segment(pid) + "/identifiers" + segment(id), nullptr);
}
core::Status Client::RemoveIdentifierFromPublicationByKey(Ctx ctx, std::string_view pid,
                                                          std::string_view type,
                                                          std::string_view value) const {
    http::Query query{{"value", {std::string(value)}}};
    if (!type.empty())
        query["type"] = {std::string(type)};
    return del(ctx, kPublications + segment(pid) + "/identifiers", &query);
}

// Assets.
Client::Raw Client::GetAsset(Ctx ctx, std::string_view id) const {
    return getRaw(ctx, kAssets + segment(id));
}
Client::Raw Client::CreateAsset(Ctx ctx, std::string body) const {
    return post(ctx, kAssets, std::move(body));
}
Client::Raw Client::UpdateAsset(Ctx ctx, std::string_view id, std::string body) const {
    return patch(ctx, kAssets + segment(id), std::move(body));
}
core::Status Client::DeleteAsset(Ctx ctx, std::string_view id) const {
    return del(ctx, kAssets + segment(id), nullptr);
}

// Authorities.
Client::Raw Client::GetAuthority(Ctx ctx, std::string_view id) const {
    return getRaw(ctx, kAuthorities + segment(id));
}
Client::Raw Client::CreateAuthority(Ctx ctx, std::string body) const {
    return post(ctx, kAuthorities, std::move(body));
}
Client::Raw Client::UpdateAuthority(Ctx ctx, std::string_view id, std::string body) const {
    return patch(ctx, kAuthorities + segment(id), std::move(body));
}
Client::Raw Client::MergeAuthority(Ctx ctx, std::string_view id, std::string body) const {
    return patch(ctx, kAuthorities + segment(id) + "/merge", std::move(body));
}

// Collections.
Client::Raw Client::GetCollection(Ctx ctx, std::string_view id) const {
    return getRaw(ctx, collectionPath(id));
}
Client::Raw Client::CreateCollection(Ctx ctx, std::string body) const {
    return post(ctx, "/collections", std::move(body));
}
Client::Raw Client::UpdateCollection(Ctx ctx, std::string_view id, std::string body) const {
    return patch(ctx, collectionPath(id), std::move(body));
}
core::Status Client::DeleteCollection(Ctx ctx, std::string_view id) const {
    return del(ctx, collectionPath(id), nullptr);
}
Client::Raw Client::AddPublicationToCollection(Ctx ctx, std::string_view cid,
                                               std::string_view pid) const {
    return writeRaw(ctx, "POST", membershipPath(cid, pid), std::nullopt);
}
core::Status Client::RemovePublicationFromCollection(Ctx ctx, std::string_view cid,
                                                     std::string_view pid) const {
    return del(ctx, membershipPath(cid, pid), nullptr);
}

// Hard copies and their locations.
Client::Raw Client::GetHardCopy(Ctx ctx, std::string_view id) const {
    return getRaw(ctx, kHardCopies + segment(id));
}
Client::Raw Client::CreateHardCopy(Ctx ctx, std::string body) const {
    return post(ctx, kHardCopies, std::move(body));
}
Client::Raw Client::UpdateHardCopy(Ctx ctx, std::string_view id, std::string body) const {
    return patch(ctx, kHardCopies + segment(id), std::move(body));
}
core::Status Client::DeleteHardCopy(Ctx ctx, std::string_view id) const {
    return del(ctx, kHardCopies + segment(id), nullptr);
}
Client::Raw Client::BorrowHardCopy(Ctx ctx, std::string_view id, std::string body) const {
    return post(ctx, kHardCopies + segment(id) + "/borrow", std::move(body));
}
Client::Raw Client::ReturnHardCopy(Ctx ctx, std::string_view id) const {
    return delRaw(ctx, kHardCopies + segment(id) + "/borrow");
}
Client::Raw Client::GetHardCopyLocation(Ctx ctx, std::string_view id) const {
    return getRaw(ctx, kLocations + segment(id));
}
Client::Raw Client::UpdateHardCopyLocation(Ctx ctx, std::string_view id, std::string body) const {
    return patch(ctx, kLocations + segment(id), std::move(body));
}
Client::Raw Client::MergeHardCopyLocation(Ctx ctx, std::string_view id, std::string body) const {
    return patch(ctx, kLocations + segment(id) + "/merge", std::move(body));
}

// Tasks.
Client::Raw Client::GetTask(Ctx ctx, std::string_view id) const {
    return getRaw(ctx, kTasks + segment(id));
}
Client::Raw Client::UpdateTask(Ctx ctx, std::string_view id, std::string body) const {
    return patch(ctx, kTasks + segment(id), std::move(body));
}

// Users.
Client::Raw Client::GetUser(Ctx ctx, std::string_view id) const {
    return getRaw(ctx, kUsers + segment(id));
}
Client::Raw Client::GetCurrentUser(Ctx ctx) const {
    return getRaw(ctx, kUsers + "/me");
}
Client::Raw Client::CreateUser(Ctx ctx, std::string body) const {
    return post(ctx, kUsers, std::move(body));
}
Client::Raw Client::UpdateUser(Ctx ctx, std::string_view id, std::string body) const {
    return patch(ctx, kUsers + segment(id), std::move(body));
}
core::Status Client::DeleteUser(Ctx ctx, std::string_view id) const {
    return del(ctx, kUsers + segment(id), nullptr);
}

}  // namespace shelvora::client
