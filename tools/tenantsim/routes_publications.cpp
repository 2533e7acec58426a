/*
 * Serves the routes that read, create, change and delete publications, with a Call carrying the
 * request, the tenant and its catalogue. A create or update runs Validate, PrecheckPublication,
 * ApplyPublication and ApplyPublicationChildren in that order. The precheck must come before the
 * first write, because the later steps change records as they go and undo nothing when they
 * refuse. The children come last, since assets and hard copies refer to the publication by its id.
 * Removing an author, editor or category drops the link and leaves the linked record alone.
 */
#include <algorithm>

#include "tenantsim/attach.hpp"
#include "tenantsim/library.hpp"
#include "tenantsim/schema.hpp"

namespace shelvora::tenantsim {
namespace {

// Shared by the presign route, the precheck and the attach step, so the three agree. The cover
// metadata table in the schema lists the same types and has to change with it.
const std::vector<std::string> kCoverTypes = {"image/png", "image/jpeg", "image/webp"};
// Members copied unchanged from the body into the publication's fields. A new plain text member
// needs an entry here as well as in PublicationSchema, or it passes validation without being
// stored.
constexpr std::array kTextKeys = {
    "abstract", "address", "edition", "journal",      "keywords",        "language",
    "notes",    "number",  "pages",   "published_on", "publisher",       "series",
    "subtitle", "title",   "url",     "volume",       "publishable_type"};

std::string At(const std::string& key, std::size_t i) {
    return key + "[" + std::to_string(i) + "]";
}

// Walks up from the proposed parent and reports whether it meets the child. If 3 has parent 2 and
// 2 has parent 1, making 3 the parent of 1 visits 3, 2, 1 and is refused. The walk relies on
// stored chains having no loop, so a new parent must be checked before it is stored.
bool CreatesCycle(const Catalogue& cat, int64_t child, int64_t parent) {
    for (std::optional<int64_t> at = parent; at;) {
        if (*at == child)
            return true;
        auto it = cat.publications.find(*at);
        at = it == cat.publications.end() ? std::nullopt : it->second.parent;
    }
    return false;
}

// Turns a category reference into an id, creating the category when the name matches none. An id
// takes precedence over a name sent beside it. PrecheckPublication can call this without writing,
// because it passes on just the references refused before the creation step.
int64_t ResolveCategory(Catalogue& cat, const Json& ref, const std::string& path) {
    if (ref.contains("id")) {
        int64_t id = ref["id"].get<int64_t>();
        if (!cat.categories.contains(id))
            Invalid(path + ".id: unknown category " + std::to_string(id));
        return id;
    }
    if (!ref.contains("name") || ref["name"].get<std::string>().empty())
        Invalid(path + ".name missing");
    std::string name = ref["name"];
    // The match is exact, including case. A new name given twice in one body finds, the second
    // time, the category made the first time.
    for (const auto& [id, c] : cat.categories)
        if (c["name"] == name)
            return id;
    int64_t id = cat.nextCategoryId++;
    std::string now = NowRfc3339();
    cat.categories[id] = {
        {"id", id}, {"uuid", NewUuid()}, {"name", name}, {"created_at", now}, {"updated_at", now}};
    return id;
}

// Refuses, before anything is written, every reference a write could trip over later, so a
// refused write leaves no half-made records behind.
void PrecheckPublication(Call& call, const Json& body, int64_t selfId) {
    const Catalogue& cat = call.cat;
    for (const char* key : {"authors", "editors"})
        for (std::size_t i = 0; body.contains(key) && i < body[key].size(); ++i) {
            const Json& ref = body[key][i];
            // With an id the authority has to exist; without one the reference needs a non-empty
            // name.
            if (ref.contains("id") ? !cat.authorities.contains(ref["id"].get<std::string>())
                                   : ref.value("name", "").empty())
                ResolveAuthority(call, ref, At(key, i));  // refuses with the precise message
        }
    if (body.contains("organization") &&
        (body["organization"].contains("id")
             ? !cat.authorities.contains(body["organization"]["id"].get<std::string>())
             : body["organization"].value("name", "").empty()))
        ResolveAuthority(call, body["organization"], "organization");
    for (std::size_t i = 0; body.contains("categories") && i < body["categories"].size(); ++i) {
        const Json& ref = body["categories"][i];
        if (ref.contains("id") ? !cat.categories.contains(ref["id"].get<int64_t>())
                               : ref.value("name", "").empty())
            ResolveCategory(call.cat, ref, At("categories", i));
    }
    if (body.contains("parent_publication")) {
        int64_t parent = body["parent_publication"]["id"].get<int64_t>();
        if (!cat.publications.contains(parent))
            Invalid("parent_publication.id: unknown publication " + std::to_string(parent));
        if (CreatesCycle(cat, selfId, parent))
            Invalid("parent_publication.id: publication " + std::to_string(parent) +
                    " would make the publication its own ancestor");
    }
    if (body.value("remove_cover", false) && body.contains("cover"))
        Invalid("cover and remove_cover cannot be combined");
    // AttachUpload runs in ApplyPublication after other members may have changed, so a bad upload
    // has to be found here.
    if (body.contains("cover"))
        CheckUpload(call.tenant, body["cover"], "cover", kCoverTypes);
    for (std::size_t i = 0; body.contains("assets") && i < body["assets"].size(); ++i) {
        if (!body["assets"][i].contains("file"))
            Invalid(At("assets", i) + ".file missing");
        CheckUpload(call.tenant, body["assets"][i]["file"], At("assets", i) + ".file",
                    {"application/pdf"});
    }
    // An entry with an id edits a hard copy that must already belong to this publication; an entry
    // without one creates a copy later.
    for (const auto& h : body.value("hard_copies", Json::array()))
        if (h.contains("id")) {
            auto it = cat.hardCopies.find(h["id"].get<int64_t>());
            if (it == cat.hardCopies.end() || it->second.publicationId != selfId)
                Invalid("hard_copies: hard copy " + h["id"].dump() +
                        " does not belong to this publication");
        }
}

// Writes the members present in the body and leaves absent ones as they were, which makes PATCH a
// partial update. On create p is a draft outside the catalogue; on update it is the stored record,
// so assignments take effect at once. Lists of authors, editors, categories and identifiers are
// replaced whole.
void ApplyPublication(Call& call, Publication& p, const Json& body, bool creating) {
    Catalogue& cat = call.cat;
    for (const char* key : kTextKeys)
        if (body.contains(key))
            p.fields[key] = body[key];
    if (creating && !body.contains("publishable_type"))
        p.fields["publishable_type"] = "Unknown";
    if (body.contains("publishable")) {
        // Merges at the top level: a stored id and kind "draft" with a body of status "active"
        // gives all three. An id is generated only if neither side has one.
        Json merged = p.fields.value("publishable", Json::object());
        merged.update(body["publishable"]);
        if (!merged.contains("id"))
            merged["id"] = NewUuid();
        p.fields["publishable"] = merged;
    } else if (creating) {
        p.fields["publishable"] = {{"id", NewUuid()}};
    }
    for (const char* key : {"authors", "editors"})
        if (body.contains(key)) {
            std::vector<std::string> ids;
            ids.reserve(body[key].size());
            for (std::size_t i = 0; i < body[key].size(); ++i)
                ids.push_back(ResolveAuthority(call, body[key][i], At(key, i)));
            (std::string_view(key) == "authors" ? p.authors : p.editors) = std::move(ids);
        }
    if (body.contains("organization"))
        p.organization = ResolveAuthority(call, body["organization"], "organization");
    if (body.contains("categories")) {
        std::vector<int64_t> ids;
        for (std::size_t i = 0; i < body["categories"].size(); ++i) {
            // References to the same category are stored once: if Physics has id 4, sending id 4
            // and the name Physics gives [4]. RemoveRelation erases a single entry and relies on
            // this.
            int64_t id = ResolveCategory(cat, body["categories"][i], At("categories", i));
            if (std::find(ids.begin(), ids.end(), id) == ids.end())
                ids.push_back(id);
        }
        p.categories = std::move(ids);
    }
    if (body.contains("identifiers")) {
        std::vector<Json> ids;
        std::string now = NowRfc3339();
        // Identifiers get fresh ids even when the same type and value were stored before, so an
        // update that sends identifiers invalidates their earlier ids.
        for (const auto& id : body["identifiers"])
            ids.push_back({{"id", cat.nextIdentifierId++},
                           {"type", id["type"]},
                           {"value", id["value"]},
                           {"created_at", now},
                           {"updated_at", now}});
        p.identifiers = std::move(ids);
    }
    if (body.contains("parent_publication")) {
        int64_t parent = body["parent_publication"]["id"].get<int64_t>();
        if (!cat.publications.contains(parent))
            Invalid("parent_publication.id: unknown publication " + std::to_string(parent));
        if (CreatesCycle(cat, p.id, parent))
            Invalid("parent_publication.id: publication " + std::to_string(parent) +
                    " would make the publication its own ancestor");
        p.parent = parent;
    }
    if (body.value("remove_cover", false) && body.contains("cover"))
        Invalid("cover and remove_cover cannot be combined");
    if (body.value("remove_cover", false) && p.cover) {
        // The object is erased first because reset() destroys the key needed to find it.
        call.tenant.objects.erase(p.cover->key);
        p.cover.reset();
    }
    if (body.contains("cover")) {
        // The new cover is attached before the old object is erased, so a refused upload leaves
        // the old cover in place.
        FileRef cover = AttachUpload(call.tenant, body["cover"], "cover", kCoverTypes);
        if (p.cover)
            call.tenant.objects.erase(p.cover->key);
        p.cover = std::move(cover);
    }
    std::string now = NowRfc3339();
    if (creating)
        p.fields["created_at"] = now;
    p.fields["updated_at"] = now;
    p.fields["repository_id"] = 1;
}

// Assets and hard copies given inline need the publication to exist first.
void ApplyPublicationChildren(Call& call, Publication& p, const Json& body) {
    if (body.contains("assets"))
        for (std::size_t i = 0; i < body["assets"].size(); ++i) {
            const Json& a = body["assets"][i];
            if (!a.contains("file"))
                Invalid(At("assets", i) + ".file missing");
            // An asset is linked through p.assets, which is filled here, whereas a hard copy
            // points back through its own publicationId.
            Asset& asset = CreateAsset(call, p.id, a, At("assets", i));
            p.assets.push_back(asset.id);
        }
    if (body.contains("hard_copies"))
        for (const auto& h : body["hard_copies"]) {
            if (h.contains("id")) {
                auto it = call.cat.hardCopies.find(h["id"].get<int64_t>());
                if (it == call.cat.hardCopies.end() || it->second.publicationId != p.id)
                    Invalid("hard_copies: hard copy " + h["id"].dump() +
                            " does not belong to this publication");
                Json changes = h;
                changes.erase("id");
                ApplyHardCopy(call, it->second, changes);
            } else {
                CreateHardCopy(call, p.id, h);
            }
        }
}

// Drops one entry from a relation list, or answers 404 if it is absent. The message takes the
// publication from args[0] and the related id from args[1], so routes using this must declare
// their path parameters in that order.
template <class T>
void RemoveRelation(Call& call, std::vector<T>& list, const T& value, const std::string& what) {
    auto it = std::find(list.begin(), list.end(), value);
    if (it == list.end())
        Refuse(404, "AssociationNotFound",
               what + " " + call.args[1] + " is not related to publication " + call.args[0]);
    list.erase(it);
    call.noContent();
}

}  // namespace

void AddPublicationRoutes(Api& api) {
    PresignRoute(api, "/publications/cover/presign", kLibraryWrite, kCoverTypes);
    api.add("GET", "/publications/{id}", kLibraryRead, [](Call& call) {
        call.answerText(200, *call.render().publicationText(PublicationArg(call, call.args[0])));
    });
    api.add("POST", "/publications", kLibraryWrite, [](Call& call) {
        Validate(call.body, schemas::kPublicationCreate);
        if (call.body.value("remove_cover", false))
            Invalid("remove_cover makes no sense on create");
        PrecheckPublication(call, call.body, call.cat.nextPublicationId);
        // The draft stays outside the catalogue and the counter advances only after
        // ApplyPublication succeeds, so a refusal there neither stores the publication nor uses up
        // its id.
        Publication draft;
        draft.id = call.cat.nextPublicationId;
        ApplyPublication(call, draft, call.body, true);
        call.cat.nextPublicationId++;
        // draft is moved from here, so later steps must work on p, the stored record.
        Publication& p = call.cat.publications.emplace(draft.id, std::move(draft)).first->second;
        ApplyPublicationChildren(call, p, call.body);
        call.answerText(201, *call.render().publicationText(p));
    });
    api.add("PATCH", "/publications/{id}", kLibraryWrite, [](Call& call) {
        Validate(call.body, schemas::kPublicationUpdate);
        Publication& p = PublicationArg(call, call.args[0]);
        if (call.body.contains("title") && call.body["title"].get<std::string>().empty())
            Invalid("title must not be empty");
        PrecheckPublication(call, call.body, p.id);
        ApplyPublication(call, p, call.body, false);
        ApplyPublicationChildren(call, p, call.body);
        call.answerText(200, *call.render().publicationText(p));
    });
    api.add("DELETE", "/publications/{id}", kLibraryWrite, [](Call& call) {
        DeletePublicationRecord(call, PublicationArg(call, call.args[0]).id);
        call.noContent();
    });
    api.add("DELETE", "/publications/{pid}/authors/{id}", kLibraryWrite, [](Call& call) {
        RemoveRelation(call, PublicationArg(call, call.args[0]).authors, call.args[1], "author");
    });
    api.add("DELETE", "/publications/{pid}/editors/{id}", kLibraryWrite, [](Call& call) {
        RemoveRelation(call, PublicationArg(call, call.args[0]).editors, call.args[1], "editor");
    });
    api.add("DELETE", "/publications/{pid}/categories/{id}", kLibraryWrite, [](Call& call) {
        RemoveRelation(call, PublicationArg(call, call.args[0]).categories,
                       IdArg(call.args[1], "category"), "category");
    });
    api.add("DELETE", "/publications/{pid}/identifiers/{id}", kLibraryWrite, [](Call& call) {
        auto& ids = PublicationArg(call, call.args[0]).identifiers;
        int64_t id = IdArg(call.args[1], "identifier");
        // Identifiers are Json objects found by their id member, which the whole-value comparison
        // in RemoveRelation cannot do.
        auto it =
            std::find_if(ids.begin(), ids.end(), [id](const Json& j) { return j["id"] == id; });
        if (it == ids.end())
            Refuse(404, "AssociationNotFound",
                   "identifier " + call.args[1] + " is not related to publication " + call.args[0]);
        ids.erase(it);
        call.noContent();
    });
    api.add("DELETE", "/publications/{pid}/identifiers", kLibraryWrite,
            [](Call& call) {
                auto& ids = PublicationArg(call, call.args[0]).identifiers;
                auto value = call.param("value");
                if (!value || value->empty())
                    Invalid("value missing");
                auto type = call.param("type");
                // Without a type every identifier with that value goes.
                auto end = std::remove_if(ids.begin(), ids.end(), [&](const Json& j) {
                    // Both comparisons are exact, unlike the search filters, which ignore case,
                    // hyphens and spaces.
                    return j["value"] == *value && (!type || j["type"] == *type);
                });
                if (end == ids.end())
                    Refuse(404, "AssociationNotFound",
                           "no identifier " + (type ? *type + ":" : std::string()) + *value +
                               " on publication " + call.args[0]);
                // remove_if has moved the kept identifiers to the front, so the tail starting at
                // end is what goes. Without a match the list was left unchanged.
                ids.erase(end, ids.end());
                call.noContent();
            },
            {"value", "type"});
}

}  // namespace shelvora::tenantsim
