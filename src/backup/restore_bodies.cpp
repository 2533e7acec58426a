/*
 * Turns stored records into the JSON bodies of create requests. Each mapper decodes the record,
 * removes members that must not be sent, filters the rest against the request's schema and encodes
 * the result. References to other publications get special care: a parent's old id is handed back
 * for linking later, a hard copy is given its owner's new id, and collection members are
 * translated through the id map. Decode and encode errors go back to the caller, which files them
 * against the record.
 */
#include "backup/restore_bodies.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "api/api.hpp"
#include "core/json_encode.hpp"
#include "dtoshape/body.hpp"
#include "dtoshape/filter.hpp"

namespace shelvora::backup {

namespace {

using Json = nlohmann::json;

// The stored record without `drop`, filtered against `schema`.
core::Result<Json> shaped(std::string_view raw, std::initializer_list<const char*> drop,
                          const api::Schema& schema) {
    auto body = dtoshape::DecodeObject(raw);
    if (!body)
        return core::Fail(body.error());
    for (const char* key : drop)
        body->erase(key);
    return dtoshape::Filter(std::move(*body), &schema).body;
}

// A JSON number as an integer id; nullopt for anything else.
std::optional<std::int64_t> numericID(const Json& value) {
    if (!value.is_number())
        return std::nullopt;
    double number = value.get<double>();
    // The bound lies just under 2^63 (about 9.22e18), so the cast below cannot overflow. Written
    // as a negated "less than", the test also turns away NaN.
    if (!(std::fabs(number) < 9.2e18))
        return std::nullopt;
    // The cast drops any fraction, so 12.0 gives 12.
    return static_cast<std::int64_t>(number);
}

std::optional<std::int64_t> idOf(const Json& object) {
    if (!object.is_object())
        return std::nullopt;
    auto id = object.find("id");
    return id == object.end() ? std::nullopt : numericID(*id);
}

// Makes a label for messages, not an id to look up: {"id":7} gives "7", {"id":"abc"} gives "abc",
// {"id":null} gives "null", and a member without an id gives "?".
std::string memberIDString(const Json& member) {
    if (auto id = idOf(member))
        return std::to_string(*id);
    auto id = member.is_object() ? member.find("id") : member.end();
    if (id == member.end())
        return "?";
    return id->is_string() ? id->get<std::string>() : id->dump();
}

}  // namespace

core::Result<std::string> MapAuthorityCreate(std::string_view raw) {
    auto body = shaped(raw, {"id", "quality_checked_at"}, api::SchemaOf<api::V2AuthorityRequest>());
    if (!body)
        return core::Fail(body.error());
    return core::json::Encode(*body);
}

core::Result<publicationCreate> MapPublicationCreate(std::string_view raw) {
    auto record = dtoshape::DecodeObject(raw);
    if (!record)
        return core::Fail(record.error());
    publicationCreate out;
    // Has to be read before the loop below erases the member. A parent without a numeric id leaves
    // parentOldID empty, so no link is queued.
    if (auto parent = record->find("parent_publication"); parent != record->end())
        out.parentOldID = idOf(*parent);
    for (const char* key :
         {"parent_publication", "id", "repository_id", "cover_image", "assets", "hard_copies"})
        record->erase(key);
    auto filtered =
        dtoshape::Filter(std::move(*record), &api::SchemaOf<api::V3PublicationCreateRequest>());
    auto stripped = dtoshape::StripNestedIDs(std::move(filtered.body));
    out.droppedRelations.assign(stripped.emptied.begin(), stripped.emptied.end());
    auto body = core::json::Encode(stripped.body);
    if (!body)
        return core::Fail(body.error());
    out.body = std::move(*body);
    return out;
}

core::Result<std::string> MapHardCopyCreate(std::string_view raw, std::int64_t newPublicationID) {
    auto record = dtoshape::DecodeObject(raw);
    if (!record)
        return core::Fail(record.error());
    // The old id goes first; the new owner's id is then set before filtering and replaces any
    // publication_id the record carried.
    for (const char* key : {"id", "uuid", "current_transaction"})
        record->erase(key);
    (*record)["publication_id"] = newPublicationID;
    auto filtered =
        dtoshape::Filter(std::move(*record), &api::SchemaOf<api::V2HardCopyCreateRequest>());
    return core::json::Encode(filtered.body);
}

core::Result<collectionCreate> MapCollectionCreate(std::string_view raw, const idMap& ids) {
    auto record = dtoshape::DecodeObject(raw);
    if (!record)
        return core::Fail(record.error());
    record->erase("id");
    collectionCreate out;
    // With ids {7 -> 70}, the members 7 and 8 become [{"id":70}] and droppedMembers gets "8". Only
    // the id of a kept member is sent, and stored order is kept.
    if (auto members = record->find("publications");
        members != record->end() && members->is_array()) {
        Json kept = Json::array();
        for (const Json& member : *members) {
            auto old = idOf(member);
            auto mapped = old ? ids.find(*old) : ids.end();
            if (mapped != ids.end())
                kept.push_back(Json{{"id", mapped->second}});
            else
                out.droppedMembers.push_back(memberIDString(member));
        }
        // When no member is left, the key is removed rather than sent as an empty array.
        if (kept.empty())
            record->erase(members);
        else
            *members = std::move(kept);
    }
    auto filtered =
        dtoshape::Filter(std::move(*record), &api::SchemaOf<api::V3CollectionCreateRequest>());
    auto body = core::json::Encode(filtered.body);
    if (!body)
        return core::Fail(body.error());
    out.body = std::move(*body);
    return out;
}

}  // namespace shelvora::backup
