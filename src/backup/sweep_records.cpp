/*
 * Stores the records that follow the publications: authorities, collections and hard copies.
 * Authorities and hard copies are written straight from the listing while it is walked, whereas
 * collections are listed for their ids and then fetched one by one. Create runs these steps after
 * the publication workers, and the hard copies depend on that order because they look for their
 * publication in the shared file list. A bad authority or hard copy becomes a warning, but a
 * failed listing returns an error that ends the run.
 */
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "backup/lists.hpp"
#include "backup/sweep_state.hpp"
#include "core/json_encode.hpp"
#include "core/text.hpp"
#include "dtoshape/body.hpp"

namespace shelvora::backup {

namespace {

using Json = nlohmann::json;

// The `id` member of a list record as a string; an error for any other kind.
core::Result<std::string> stringID(std::string_view raw) {
    try {
        Json doc = Json::parse(raw);
        if (!doc.is_object())
            return core::Fail(fmt::format("record is {}, not an object", doc.type_name()));
        auto id = doc.find("id");
        // A missing or null id gives an empty string and no error, so callers can report it in
        // words of their own. An id of 7 without quotes is an error.
        if (id == doc.end() || id->is_null())
            return std::string();
        if (!id->is_string())
            return core::Fail(fmt::format("id: want a string, got {}", id->type_name()));
        return id->get<std::string>();
    } catch (const std::exception& e) {
        return core::Fail(e.what());
    }
}

// An integer member (0 when absent or null); an error for any other kind.
std::int64_t integerAt(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return 0;
    // This throws where stringID returns an error, so it must be called inside a try block; the
    // one in backupHardCopy covers parsing and both ids. A value such as 7.0 is parsed as a float
    // and refused.
    if (!it->is_number_integer())
        throw std::invalid_argument(
            fmt::format("{}: want an integer, got {}", key, it->type_name()));
    return it->get<std::int64_t>();
}

}  // namespace

core::Status sweepState::backupAuthorities(const core::Context& ctx) {
    // The callback reports success whatever becomes of a record, so the walk goes on past bad
    // ones.
    return walkList(ctx, api_, kAuthorities, [this](std::string_view raw) -> core::Status {
        backupAuthority(raw);
        return {};
    });
}

void sweepState::backupAuthority(std::string_view raw) {
    auto id = stringID(raw);
    if (!id)
        return addWarning("authority", "?", "decode authority: " + id.error().text());
    if (id->empty())
        return addWarning("authority", "?", "authority record has no id");
    if (!safePathElement(*id))
        return addWarning("authority", *id,
                          fmt::format("rejected unsafe authority id {}", core::Quote(*id)));
    // The listing's own text is handed on, not a document encoded anew, so members this code does
    // not read go along with it.
    if (auto stored = storeRecord(layout_.AuthorityJSON(*id), raw); !stored)
        return addWarning("authority", *id, stored.error().text());
    count("authorities");
}

core::Status sweepState::backupCollections(const core::Context& ctx) {
    // Ids are gathered first, so no collection is requested while the listing is still being
    // walked. An id of the wrong kind ends the listing and so the run, but a missing one arrives
    // as an empty string and only costs a warning in backupCollection.
    std::vector<std::string> ids;
    auto listed = walkList(ctx, api_, kCollections, [&ids](std::string_view raw) -> core::Status {
        auto id = stringID(raw);
        if (!id)
            return core::Fail(core::Wrap("decode collection id", id.error()));
        ids.push_back(std::move(*id));
        return {};
    });
    if (!listed)
        return core::Fail(core::Wrap("list collections", listed.error()));
    for (const std::string& id : ids) {
        // backupCollection returns nothing, so without this test a cancelled run would go on to
        // try each remaining collection.
        if (auto err = ctx.err())
            return core::Fail(*err);
        backupCollection(ctx, id);
    }
    return {};
}

void sweepState::backupCollection(const core::Context& ctx, const std::string& id) {
    if (id.empty())
        return addWarning("collection", "?", "collection record has no id");
    if (!safePathElement(id))
        return addWarning("collection", id,
                          fmt::format("rejected unsafe collection id {}", core::Quote(id)));
    auto body = api_.GetCollection(ctx, id);
    if (!body)
        return addWarning("collection", id, body.error().text());
    if (auto stored = storeRecord(layout_.CollectionJSON(id), *body); !stored)
        return addWarning("collection", id, stored.error().text());
    count("collections");
}

core::Status sweepState::backupHardCopies(const core::Context& ctx) {
    return walkList(ctx, api_, kHardCopies, [this](std::string_view raw) -> core::Status {
        backupHardCopy(raw);
        return {};
    });
}

void sweepState::backupHardCopy(std::string_view raw) {
    // An absent publication leaves its id at 0, so such a hard copy is looked up and filed under
    // publication 0.
    std::int64_t id = 0;
    std::int64_t publicationID = 0;
    try {
        Json doc = Json::parse(raw);
        if (!doc.is_object())
            throw std::invalid_argument(
                fmt::format("record is {}, not an object", doc.type_name()));
        id = integerAt(doc, "id");
        if (auto pub = doc.find("publication"); pub != doc.end() && !pub->is_null()) {
            if (!pub->is_object())
                throw std::invalid_argument(
                    fmt::format("publication: want an object, got {}", pub->type_name()));
            publicationID = integerAt(*pub, "id");
        }
    } catch (const std::exception& e) {
        return addWarning("hard_copy", "?", fmt::format("decode hard copy: {}", e.what()));
    }
    const std::string hcID = std::to_string(id);
    bool publicationStored;
    {
        // The lock covers the lookup in the shared file list and is released before any warning is
        // added.
        std::lock_guard lock(mu_);
        publicationStored =
            t_.files.contains(layout_.relPath(layout_.PublicationJSON(publicationID)));
    }
    // A missing publication does not stop the hard copy, which is still stored under that
    // publication's id.
    if (!publicationStored)
        addWarning("hard_copy", hcID,
                   fmt::format("publication {} was not backed up this sweep; storing under a new "
                               "folder",
                               publicationID));
    auto record = dtoshape::DecodeObject(raw);
    if (!record)
        return addWarning("hard_copy", hcID, "decode hard copy: " + record.error().text());
    // The nested publication is left out of the stored record, so the path built from
    // publicationID is what ties the two together. This is why the record is encoded anew here,
    // while authorities and collections are stored as received.
    record->erase("publication");
    auto bytes = core::json::Encode(*record);
    if (!bytes)
        return addWarning("hard_copy", hcID, bytes.error().text());
    if (auto stored = storeRecord(layout_.HardCopyJSON(publicationID, id), *bytes); !stored)
        return addWarning("hard_copy", hcID, stored.error().text());
    count("hard_copies");
}

}  // namespace shelvora::backup
