/*
 * Builds the JSON of API answers from stored records, following the ids in them to embed related
 * records. Publications and authorities are rendered to text and kept in the tenant's read views,
 * keyed by write generation and signing period; the other records are built anew on each call. Ids
 * that no longer resolve do not fail a request: lists skip them, and single references become null
 * or a stub.
 */
#include "tenantsim/render.hpp"

#include "tenantsim/json_text.hpp"

namespace shelvora::tenantsim {

Json Renderer::file(const std::optional<FileRef>& ref) const {
    if (!ref)
        return nullptr;
    return {{"url", url(*ref)},
            {"filename", ref->filename},
            {"size", ref->sizeUnknown ? Json(nullptr) : Json(ref->size)},
            {"content_type", ref->contentType}};
}

// The signing period goes into the URL, which is why texts holding URLs are cached per period.
// Wrapping null in Json gives both branches one type.
Json Renderer::url(const FileRef& ref) const {
    return ref.urlMissing ? Json(nullptr) : Json(t_.downloadUrl(ref.key, period_));
}

// Goes no further than id, title and type, so an asset inside a publication, or a chain of
// parents, cannot recurse. An unknown id keeps its number with a null title.
Json Renderer::publicationRef(int64_t id) const {
    auto it = cat_.publications.find(id);
    if (it == cat_.publications.end())
        return {{"id", id}, {"title", nullptr}};
    const Json& f = it->second.fields;
    return {{"id", id},
            {"title", f.contains("title") ? f["title"] : Json(nullptr)},
            {"publishable_type", f.value("publishable_type", "")}};
}

// The cache key is the record's address, so the argument must be the object in the catalogue map,
// never a temporary copy.
SharedText Renderer::authorityText(const Json& authority) const {
    return t_.views.authorities.texts.get(&authority, t_.generation, period_,
                                          [&] { return authority.dump(); });
}

// Keeps the order of the ids: if b is gone from a, b, c, the list holds a and c.
std::string Renderer::authorityList(const std::vector<std::string>& ids) const {
    JsonArrayText list;
    for (const auto& id : ids)
        if (auto it = cat_.authorities.find(id); it != cat_.authorities.end())
            list.add(*authorityText(it->second));
    return list.str();
}

// Values passed to set are finished JSON text. A plain string therefore needs dump() to get its
// quotes, while "null" stands for the literal.
std::string Renderer::publicationDump(const Publication& p) const {
    JsonObjectText out;
    for (const auto& [key, value] : p.fields.items())
        out.set(key, value.dump());
    out.set("id", std::to_string(p.id));
    // Keeps the title key in the answer even when the stored fields lack it.
    if (!p.fields.contains("title"))
        out.set("title", "null");
    out.set("authors", authorityList(p.authors));
    out.set("editors", authorityList(p.editors));
    // An unset organization and an unknown one both end at end(), and so as null.
    auto organization =
        p.organization ? cat_.authorities.find(*p.organization) : cat_.authorities.end();
    out.set("organization",
            organization == cat_.authorities.end() ? "null" : *authorityText(organization->second));
    JsonArrayText categories;
    for (int64_t id : p.categories)
        if (auto it = cat_.categories.find(id); it != cat_.categories.end())
            categories.add(it->second.dump());
    out.set("categories", categories.str());
    out.set("identifiers", Json(p.identifiers).dump());
    out.set("parent_publication", p.parent ? publicationRef(*p.parent).dump() : "null");
    JsonArrayText assets;
    for (const auto& id : p.assets)
        if (auto it = cat_.assets.find(id); it != cat_.assets.end()) {
            Json a = asset(it->second);
            // The asset's back reference would only repeat the publication around it.
            a.erase("publication");
            assets.add(a.dump());
        }
    out.set("assets", assets.str());
    out.set("cover", file(p.cover).dump());
    // The cover is given twice, as a file object and as a bare URL. The latter is null without a
    // cover and also when the file has no URL.
    out.set("cover_image", p.cover ? url(*p.cover).dump() : std::string("null"));
    JsonArrayText copies;
    for (int64_t id : p.hardCopies) {
        auto it = cat_.hardCopies.find(id);
        if (it == cat_.hardCopies.end())
            continue;
        const HardCopy& hc = it->second;
        copies.add(Json{{"id", hc.id},
                        {"uuid", hc.uuid},
                        {"location", cat_.locationName(hc.locationId)},
                        {"shelfmark", hc.shelfmark ? Json(*hc.shelfmark) : Json(nullptr)},
                        {"reference_book", hc.referenceBook}}
                       .dump());
    }
    out.set("hard_copies", copies.str());
    return out.str();
}

// As with authorities, p must be the stored record. The dump runs with no lock on this cache held,
// so it can use the authority cache freely.
SharedText Renderer::publicationText(const Publication& p) const {
    return t_.views.publications.texts.get(&p, t_.generation, period_,
                                           [&] { return publicationDump(p); });
}

// Without a stored checksum the MD5 is used with its prefix, so "abc" becomes "md5:abc".
Json Renderer::asset(const Asset& a) const {
    return {{"id", a.id},
            {"name", a.name},
            {"filename", a.file.filename},
            {"content_type", a.file.contentType},
            {"size", a.file.sizeUnknown ? Json(nullptr) : Json(a.file.size)},
            {"checksum", a.file.checksum.empty() ? "md5:" + a.file.md5 : a.file.checksum},
            {"pages_count", a.pagesCount},
            {"url", url(a.file)},
            {"preview_url", nullptr},
            {"thumb_url", nullptr},
            {"publication", publicationRef(a.publicationId)},
            {"created_at", a.createdAt},
            {"updated_at", a.updatedAt}};
}

// Null for an unknown user lets a loan or task still be shown.
Json Renderer::userSummary(int64_t id) const {
    auto it = cat_.users.find(id);
    if (it == cat_.users.end())
        return nullptr;
    const Json& d = it->second.doc;
    return {{"id", id},
            {"first_name", d["first_name"]},
            {"last_name", d["last_name"]},
            {"email", d["email"]}};
}

Json Renderer::hardCopy(const HardCopy& hc, bool withPublication) const {
    Json loan = nullptr;
    // A returned loan still appears as the current transaction; its non-null return_date tells it
    // from an open one.
    if (hc.loan)
        loan = {{"id", hc.loan->id},
                {"borrowing_date", hc.loan->borrowingDate},
                {"return_date", hc.loan->returnDate ? Json(*hc.loan->returnDate) : Json(nullptr)},
                {"borrower", userSummary(hc.loan->borrowerId)}};
    Json out = {
        {"id", hc.id},
        {"uuid", hc.uuid},
        {"location", hc.locationId ? Json(cat_.locationName(hc.locationId)) : Json(nullptr)},
        {"shelfmark", hc.shelfmark ? Json(*hc.shelfmark) : Json(nullptr)},
        {"reference_book", hc.referenceBook},
        {"current_transaction", loan},
        {"created_at", hc.createdAt},
        {"updated_at", hc.updatedAt}};
    if (withPublication)
        out["publication"] = publicationRef(hc.publicationId);
    return out;
}

// The count is passed in, so a list can tally all copies once with HardCopiesPerLocation.
Json Renderer::location(const Json& loc, int64_t hardCopies) const {
    Json out = loc;
    out["hard_copies_count"] = hardCopies;
    return out;
}

Json Renderer::user(const User& u) const {
    Json out = u.doc;
    out["avatar"] = file(u.avatar);
    return out;
}

Json Renderer::task(const Task& task) const {
    Json out = task.doc;
    out["assignee"] = task.assigneeId ? userSummary(*task.assigneeId) : Json(nullptr);
    // Stays set when the assignee's user record is gone, while assignee turns null.
    out["assignee_id"] = task.assigneeId ? Json(*task.assigneeId) : Json(nullptr);
    out["created_by"] = userSummary(task.createdById);
    return out;
}

Json Renderer::collection(const Collection& c, bool withMembers) const {
    Json out = c.doc;
    if (withMembers) {
        // Makes an empty collection answer [], whereas without members the key is not added.
        out["publications"] = Json::array();
        for (int64_t id : c.members)
            out["publications"].push_back({{"id", id}});
    }
    return out;
}

// Locations without copies get no entry, so callers must read a missing one as zero. Copies at A,
// A, B and nowhere give A 2 and B 1.
std::map<std::string, int64_t> HardCopiesPerLocation(const Catalogue& cat) {
    std::map<std::string, int64_t> counts;
    for (const auto& [id, hc] : cat.hardCopies)
        if (hc.locationId)
            ++counts[*hc.locationId];
    return counts;
}

}  // namespace shelvora::tenantsim
