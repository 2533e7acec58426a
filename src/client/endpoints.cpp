/*
 * Maps each API operation to an HTTP method and a path, and leaves sending and error handling to
 * the client's shared helpers. Paths are a constant from `paths` followed by caller identifiers
 * passed through PathSegment, with fixed suffixes for nested resources. Bodies are strings moved
 * on without being inspected here. Operations that return Raw hand back the helper's result
 * unchanged, while those built on `del` report only a status.
 */
#include "client/client.hpp"
#include "client/paths.hpp"

namespace shelvora::client {

// Publications.
Client::Raw Client::GetPublication(Ctx ctx, std::string_view id) const {
    // No slash is written between the two parts, so the separator has to come from PathSegment;
    // adding one here would double it.
    return getRaw(ctx, paths::Publications + PathSegment(id));
}
Client::Raw Client::CreatePublication(Ctx ctx, std::string body) const {
    return post(ctx, paths::Publications, std::move(body));
}
Client::Raw Client::UpdatePublication(Ctx ctx, std::string_view id, std::string body) const {
    return patch(ctx, paths::Publications + PathSegment(id), std::move(body));
}
core::Status Client::DeletePublication(Ctx ctx, std::string_view id) const {
    // The last argument is a pointer to query parameters; null sends none.
    return del(ctx, paths::Publications + PathSegment(id), nullptr);
}
// Both identifiers have the same type, so swapping them still compiles. The publication comes
// first, then the entry to remove: "p1" and "a7" address author a7 under publication p1.
core::Status Client::RemoveAuthorFromPublication(Ctx ctx, std::string_view pid,
                                                 std::string_view id) const {
    return del(ctx, paths::Publications + PathSegment(pid) + "/authors" + PathSegment(id), nullptr);
}
// Differs from the author variant only in the "/editors" segment, so an id of the wrong kind is
// not noticed on this side.
core::Status Client::RemoveEditorFromPublication(Ctx ctx, std::string_view pid,
                                                 std::string_view id) const {
    return del(ctx, paths::Publications + PathSegment(pid) + "/editors" + PathSegment(id), nullptr);
}
core::Status Client::RemoveCategoryFromPublication(Ctx ctx, std::string_view pid,
                                                   std::string_view id) const {
    return del(ctx, paths::Publications + PathSegment(pid) + "/categories" + PathSegment(id),
               nullptr);
}
// Use this when the identifier entry's own id is known; the ByKey variant finds it by value
// instead.
core::Status Client::RemoveIdentifierFromPublication(Ctx ctx, std::string_view pid,
                                                     std::string_view id) const {
    return del(ctx, paths::Publications + PathSegment(pid) + "/identifiers" + PathSegment(id),
               nullptr);
}
// Addresses the identifier through the query and not the path, so the path ends at "/identifiers".
// Type "isbn" with value "123" sends both parameters; an empty type sends only `value`.
core::Status Client::RemoveIdentifierFromPublicationByKey(Ctx ctx, std::string_view pid,
                                                          std::string_view type,
                                                          std::string_view value) const {
    // `value` is sent even when empty, since only `type` is checked; callers should reject an
    // empty value themselves if it is not meant.
    http::Query query{{"value", {std::string(value)}}};
    if (!type.empty())
        query["type"] = {std::string(type)};
    // `query` is a local, so the pointer is good only for the duration of this call.
    return del(ctx, paths::Publications + PathSegment(pid) + "/identifiers", &query);
}

// Assets.
Client::Raw Client::GetAsset(Ctx ctx, std::string_view id) const {
    return getRaw(ctx, paths::Assets + PathSegment(id));
}
Client::Raw Client::CreateAsset(Ctx ctx, std::string body) const {
    return post(ctx, paths::Assets, std::move(body));
}
Client::Raw Client::UpdateAsset(Ctx ctx, std::string_view id, std::string body) const {
    return patch(ctx, paths::Assets + PathSegment(id), std::move(body));
}
core::Status Client::DeleteAsset(Ctx ctx, std::string_view id) const {
    return del(ctx, paths::Assets + PathSegment(id), nullptr);
}

// Authorities.
Client::Raw Client::GetAuthority(Ctx ctx, std::string_view id) const {
    return getRaw(ctx, paths::Authorities + PathSegment(id));
}
Client::Raw Client::CreateAuthority(Ctx ctx, std::string body) const {
    return post(ctx, paths::Authorities, std::move(body));
}
Client::Raw Client::UpdateAuthority(Ctx ctx, std::string_view id, std::string body) const {
    return patch(ctx, paths::Authorities + PathSegment(id), std::move(body));
}
// `id` names the authority in the path; whatever else the merge needs has to be in `body`.
Client::Raw Client::MergeAuthority(Ctx ctx, std::string_view id, std::string body) const {
    return patch(ctx, paths::Authorities + PathSegment(id) + "/merge", std::move(body));
}

// Collections.
Client::Raw Client::GetCollection(Ctx ctx, std::string_view id) const {
    // Reading, updating and deleting a collection all go through collectionPath, so a change to
    // how collections are addressed belongs there. Creation uses the plain constant because there
    // is no id yet.
    return getRaw(ctx, collectionPath(id));
}
Client::Raw Client::CreateCollection(Ctx ctx, std::string body) const {
    return post(ctx, paths::Collections, std::move(body));
}
Client::Raw Client::UpdateCollection(Ctx ctx, std::string_view id, std::string body) const {
    return patch(ctx, collectionPath(id), std::move(body));
}
core::Status Client::DeleteCollection(Ctx ctx, std::string_view id) const {
    return del(ctx, collectionPath(id), nullptr);
}
// Everything the server needs is in the path, so the POST goes through writeRaw with nullopt;
// `post` is the route for calls that carry a body.
Client::Raw Client::AddPublicationToCollection(Ctx ctx, std::string_view cid,
                                               std::string_view pid) const {
    return writeRaw(ctx, "POST", membershipPath(cid, pid), std::nullopt);
}
// Uses the same membership path as adding, with the collection id first; only the HTTP method
// tells the two apart.
core::Status Client::RemovePublicationFromCollection(Ctx ctx, std::string_view cid,
                                                     std::string_view pid) const {
    return del(ctx, membershipPath(cid, pid), nullptr);
}

// Hard copies and their locations.
Client::Raw Client::GetHardCopy(Ctx ctx, std::string_view id) const {
    return getRaw(ctx, paths::HardCopies + PathSegment(id));
}
Client::Raw Client::CreateHardCopy(Ctx ctx, std::string body) const {
    return post(ctx, paths::HardCopies, std::move(body));
}
Client::Raw Client::UpdateHardCopy(Ctx ctx, std::string_view id, std::string body) const {
    return patch(ctx, paths::HardCopies + PathSegment(id), std::move(body));
}
core::Status Client::DeleteHardCopy(Ctx ctx, std::string_view id) const {
    return del(ctx, paths::HardCopies + PathSegment(id), nullptr);
}
Client::Raw Client::BorrowHardCopy(Ctx ctx, std::string_view id, std::string body) const {
    return post(ctx, paths::HardCopies + PathSegment(id) + "/borrow", std::move(body));
}
// Undoes a borrow by deleting the "/borrow" resource that BorrowHardCopy posts to. It uses delRaw
// and not del because callers get the response back, not just a status.
Client::Raw Client::ReturnHardCopy(Ctx ctx, std::string_view id) const {
    return delRaw(ctx, paths::HardCopies + PathSegment(id) + "/borrow");
}
// Locations have a root path of their own, so `id` is a location's id and not that of a hard copy.
Client::Raw Client::GetHardCopyLocation(Ctx ctx, std::string_view id) const {
    return getRaw(ctx, paths::HardCopyLocations + PathSegment(id));
}
Client::Raw Client::UpdateHardCopyLocation(Ctx ctx, std::string_view id, std::string body) const {
    return patch(ctx, paths::HardCopyLocations + PathSegment(id), std::move(body));
}
Client::Raw Client::MergeHardCopyLocation(Ctx ctx, std::string_view id, std::string body) const {
    // Same shape as the authority merge: a PATCH on the "/merge" suffix, not on the location
    // itself.
    return patch(ctx, paths::HardCopyLocations + PathSegment(id) + "/merge", std::move(body));
}

// Tasks.
Client::Raw Client::GetTask(Ctx ctx, std::string_view id) const {
    return getRaw(ctx, paths::Tasks + PathSegment(id));
}
Client::Raw Client::UpdateTask(Ctx ctx, std::string_view id, std::string body) const {
    return patch(ctx, paths::Tasks + PathSegment(id), std::move(body));
}

// Users.
Client::Raw Client::GetUser(Ctx ctx, std::string_view id) const {
    return getRaw(ctx, paths::Users + PathSegment(id));
}
Client::Raw Client::GetCurrentUser(Ctx ctx) const {
    // "me" takes the place of an id, so no identifier is needed. The explicit std::string gives
    // the literal something to append to, as no PathSegment is involved.
    return getRaw(ctx, std::string(paths::Users) + "/me");
}
Client::Raw Client::CreateUser(Ctx ctx, std::string body) const {
    return post(ctx, paths::Users, std::move(body));
}
// Takes an explicit id, unlike GetCurrentUser; the "/me" path is used here only for reading.
Client::Raw Client::UpdateUser(Ctx ctx, std::string_view id, std::string body) const {
    return patch(ctx, paths::Users + PathSegment(id), std::move(body));
}
core::Status Client::DeleteUser(Ctx ctx, std::string_view id) const {
    return del(ctx, paths::Users + PathSegment(id), nullptr);
}

}  // namespace shelvora::client
