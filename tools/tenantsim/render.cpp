#include "tenantsim/render.hpp"

namespace shelvora::tenantsim {

Json Renderer::file(const std::optional<FileRef>& ref) const {
    if (!ref)
        return nullptr;
    return {{"url", t_.downloadUrl(ref->key, period_)},
            {"filename", ref->filename},
            {"size", ref->size},
            {"content_type", ref->contentType}};
}

Json Renderer::publicationRef(int64_t id) const {
    auto it = cat_.publications.find(id);
    if (it == cat_.publications.end())
        return {{"id", id}, {"title", nullptr}};
    const Json& f = it->second.fields;
    return {{"id", id},
            {"title", f.contains("title") ? f["title"] : Json(nullptr)},
            {"publishable_type", f.value("publishable_type", "")}};
}

Json Renderer::publication(const Publication& p) const {
    Json out = p.fields;
    out["id"] = p.id;
    if (!out.contains("title"))
        out["title"] = nullptr;
    auto authorities = [&](const std::vector<std::string>& ids) {
        Json list = Json::array();
        for (const auto& id : ids)
            if (auto it = cat_.authorities.find(id); it != cat_.authorities.end())
                list.push_back(it->second);
        return list;
    };
    out["authors"] = authorities(p.authors);
    out["editors"] = authorities(p.editors);
    out["organization"] = nullptr;
    if (p.organization)
        if (auto it = cat_.authorities.find(*p.organization); it != cat_.authorities.end())
            out["organization"] = it->second;
    out["categories"] = Json::array();
    for (int64_t id : p.categories)
        if (auto it = cat_.categories.find(id); it != cat_.categories.end())
            out["categories"].push_back(it->second);
    out["identifiers"] = p.identifiers;
    out["parent_publication"] = p.parent ? publicationRef(*p.parent) : Json(nullptr);
    out["assets"] = Json::array();
    for (const auto& id : p.assets)
        if (auto it = cat_.assets.find(id); it != cat_.assets.end()) {
            Json a = asset(it->second);
            a.erase("publication");
            out["assets"].push_back(std::move(a));
        }
    out["cover"] = file(p.cover);
    out["cover_image"] = p.cover ? Json(t_.downloadUrl(p.cover->key, period_)) : Json(nullptr);
    out["hard_copies"] = Json::array();
    for (int64_t id : p.hardCopies) {
        auto it = cat_.hardCopies.find(id);
        if (it == cat_.hardCopies.end())
            continue;
        const HardCopy& hc = it->second;
        out["hard_copies"].push_back(
            {{"id", hc.id},
             {"uuid", hc.uuid},
             {"location", cat_.locationName(hc.locationId)},
             {"shelfmark", hc.shelfmark ? Json(*hc.shelfmark) : Json(nullptr)},
             {"reference_book", hc.referenceBook}});
    }
    return out;
}

SharedText Renderer::publicationText(const Publication& p) const {
    return t_.views.publications.texts.get(&p, t_.generation, period_,
                                           [&] { return publication(p).dump(); });
}

Json Renderer::asset(const Asset& a) const {
    std::string url = t_.downloadUrl(a.file.key, period_);
    return {{"id", a.id},
            {"name", a.name},
            {"filename", a.file.filename},
            {"content_type", a.file.contentType},
            {"size", a.file.size},
            {"checksum", "md5:" + a.file.md5},
            {"pages_count", a.pagesCount},
            {"url", url},
            {"preview_url", nullptr},
            {"thumb_url", nullptr},
            {"publication", publicationRef(a.publicationId)},
            {"created_at", a.createdAt},
            {"updated_at", a.updatedAt}};
}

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
    out["assignee_id"] = task.assigneeId ? Json(*task.assigneeId) : Json(nullptr);
    out["created_by"] = userSummary(task.createdById);
    return out;
}

Json Renderer::collection(const Collection& c, bool withMembers) const {
    Json out = c.doc;
    if (withMembers) {
        out["publications"] = Json::array();
        for (int64_t id : c.members)
            out["publications"].push_back({{"id", id}});
    }
    return out;
}

std::map<std::string, int64_t> HardCopiesPerLocation(const Catalogue& cat) {
    std::map<std::string, int64_t> counts;
    for (const auto& [id, hc] : cat.hardCopies)
        if (hc.locationId)
            ++counts[*hc.locationId];
    return counts;
}

}  // namespace shelvora::tenantsim
