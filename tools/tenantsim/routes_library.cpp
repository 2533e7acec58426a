/*
 * Serves authorities and collections: listing, reading, changing, merging and membership. Both
 * kinds are stored in the call's catalogue under string ids, and small helpers turn a path id into
 * a reference to the stored entry or stop with not found. Collections hold publication ids and
 * publications hold authority ids, so merging authorities has to rewrite the publications too.
 * Edits made here come after the checks on the request, so a refused one leaves the stored entry
 * as it was.
 */
#include <algorithm>

#include "tenantsim/library.hpp"
#include "tenantsim/schema.hpp"

namespace shelvora::tenantsim {
namespace {

Json& AuthorityArg(Call& call, const std::string& id) {
    auto it = call.cat.authorities.find(id);
    if (it == call.cat.authorities.end())
        NotFound("authority " + id);
    return it->second;
}

Collection& CollectionArg(Call& call, const std::string& id) {
    auto it = call.cat.collections.find(id);
    if (it == call.cat.collections.end())
        NotFound("collection " + id);
    return it->second;
}

// Turns the sent references into publication ids in the order given and drops repeats: 7, 3, 7
// gives 7, 3. An unknown id stops the request and is reported by its zero-based index.
std::vector<int64_t> Members(Call& call, const Json& refs) {
    std::vector<int64_t> ids;
    for (std::size_t i = 0; i < refs.size(); ++i) {
        int64_t id = refs[i]["id"].get<int64_t>();
        if (!call.cat.publications.contains(id))
            Invalid("publications[" + std::to_string(i) + "].id: unknown publication " +
                    std::to_string(id));
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    }
    return ids;
}

// Shared by create and update: a field left out keeps its current value, which on create is the
// default the caller has put into doc.
void ApplyCollection(Call& call, Collection& c, const Json& body) {
    if (body.contains("name") && body["name"].get<std::string>().empty())
        Invalid("name must not be empty");
    // Resolved before any field is written, because Members may stop the request. Leaving
    // publications out keeps the members, while an empty list clears them.
    std::vector<int64_t> members =
        body.contains("publications") ? Members(call, body["publications"]) : c.members;
    for (const char* key : {"name", "description"})
        if (body.contains(key))
            c.doc[key] = body[key];
    c.members = std::move(members);
    c.doc["updated_at"] = NowRfc3339();
}

}  // namespace

void AddLibraryRoutes(Api& api) {
    api.add(
        "GET", "/authorities", kLibraryRead,
        [](Call& call) {
            std::string q = Lower(call.param("q").value_or(""));
            auto quality = call.param("quality");
            if (quality && *quality != "checked" && *quality != "unchecked")
                Invalid("quality: invalid value \"" + *quality + "\" (want checked or unchecked)");
            std::function<bool(const Json&)> keep = [&](const Json& a) {
                // Equality of the two booleans means a mismatch. For quality=checked, a null
                // quality_checked_at gives true == true and the authority is dropped; for
                // unchecked, a set timestamp gives false == false and it is dropped.
                if (quality && a["quality_checked_at"].is_null() == (*quality == "checked"))
                    return false;
                if (q.empty())
                    return true;
                std::string hay = Lower(a["name"].get<std::string>());
                // Alternative names join the searched text on lines of their own, so a query
                // cannot match across two names. Entries that are not strings are skipped, as
                // reading them as text would throw.
                for (const auto& alt : a["alternative_names"])
                    if (alt.is_string()) {
                        hay.push_back('\n');
                        hay += Lower(alt.get<std::string>());
                    }
                return hay.find(q) != std::string::npos || a["orcid"] == q || a["gnd"] == q ||
                       a["viaf"] == q;
            };
            AnswerSlice(call, call.tenant.views.authorities, q.empty() && !quality ? nullptr : keep,
                        [](const Json& a) { return a; });
        },
        {"page", "per_page", "q", "quality"});
    api.add("GET", "/authorities/{id}", kLibraryRead,
            [](Call& call) { call.answer(200, AuthorityArg(call, call.args[0])); });
    api.add("POST", "/authorities", kLibraryWrite, [](Call& call) {
        Validate(call.body, schemas::kAuthority);
        if (call.body.contains("id"))
            Invalid("id is assigned by the service and cannot be sent on create");
        call.answer(201, call.cat.authorities.at(CreateAuthority(call, call.body)));
    });
    api.add("PATCH", "/authorities/{id}", kLibraryWrite, [](Call& call) {
        Validate(call.body, schemas::kAuthority);
        Json& a = AuthorityArg(call, call.args[0]);
        // An id equal to the stored one is accepted and the loop below rewrites it unchanged. A
        // different one would no longer match the key the authority is stored under.
        if (call.body.contains("id") && call.body["id"] != a["id"])
            Invalid("id cannot be changed");
        if (call.body.contains("name") && call.body["name"].get<std::string>().empty())
            Invalid("name must not be empty");
        // Copies each key that was sent, so the schema decides which fields a client can set. Keys
        // left out stay untouched.
        for (const auto& [key, value] : call.body.items())
            a[key] = value;
        a["updated_at"] = NowRfc3339();
        call.answer(200, a);
    });
    api.add("PATCH", "/authorities/{id}/merge", kLibraryWrite, [](Call& call) {
        Validate(call.body, schemas::kMergeAuthority);
        const std::string& source = call.args[0];
        AuthorityArg(call, source);
        std::string target = call.body["target_authority_id"];
        if (target == source)
            Invalid("target_authority_id: an authority cannot be merged into itself");
        if (!call.cat.authorities.contains(target))
            Invalid("target_authority_id: unknown authority " + target);
        // Replaces source by target and keeps only the first occurrence, so an authority is not
        // listed twice. Merging A into C turns A, B, C into C, B: the target takes the earlier
        // place.
        auto retarget = [&](std::vector<std::string>& ids) {
            std::vector<std::string> out;
            for (auto& id : ids) {
                std::string now = id == source ? target : id;
                if (std::find(out.begin(), out.end(), now) == out.end())
                    out.push_back(now);
            }
            ids = std::move(out);
        };
        for (auto& [pid, p] : call.cat.publications) {
            retarget(p.authors);
            retarget(p.editors);
            if (p.organization == source)
                p.organization = target;
        }
        Json& t = call.cat.authorities.at(target);
        // The old name becomes an alternative name of the target, so a search for it still finds
        // the merged authority. It has to be read before the source is erased.
        t["alternative_names"].push_back(call.cat.authorities.at(source)["name"]);
        t["updated_at"] = NowRfc3339();
        call.cat.authorities.erase(source);
        call.answer(200, t);
    });

    api.add("GET", "/collections", kLibraryRead,
            [](Call& call) {
                AnswerSlice(call, call.tenant.views.collections, nullptr, [&](const Collection& c) {
                    return call.render().collection(c, false);
                });
            },
            {"page", "per_page"});
    api.add("GET", "/collections/{id}", kLibraryRead, [](Call& call) {
        call.answer(200, call.render().collection(CollectionArg(call, call.args[0]), true));
    });
    api.add("POST", "/collections", kLibraryWrite, [](Call& call) {
        Validate(call.body, schemas::kCollectionCreate);
        if (call.body["name"].get<std::string>().empty())
            Invalid("name must not be empty");
        Collection c;
        std::string id = NewUuid(), now = NowRfc3339();
        c.doc = {{"id", id},
                 {"name", ""},
                 {"description", ""},
                 {"created_at", now},
                 {"updated_at", now}};
        // The collection is filled while still a local object and stored only afterwards, so a
        // rejected name or member list leaves no half-made entry behind.
        ApplyCollection(call, c, call.body);
        auto& stored = call.cat.collections.emplace(id, std::move(c)).first->second;
        call.answer(201, call.render().collection(stored, true));
    });
    api.add("PATCH", "/collections/{id}", kLibraryWrite, [](Call& call) {
        Validate(call.body, schemas::kCollectionUpdate);
        Collection& c = CollectionArg(call, call.args[0]);
        ApplyCollection(call, c, call.body);
        call.answer(200, call.render().collection(c, true));
    });
    api.add("DELETE", "/collections/{id}", kLibraryWrite, [](Call& call) {
        CollectionArg(call, call.args[0]);
        call.cat.collections.erase(call.args[0]);
        call.noContent();
    });
    api.add("POST", "/collections/{cid}/publications/{pid}", kLibraryWrite, [](Call& call) {
        if (!call.body.is_null())
            Invalid("adding a member takes no request body");
        Collection& c = CollectionArg(call, call.args[0]);
        int64_t pid = PublicationArg(call, call.args[1]).id;
        // Adding an existing member changes neither the list nor updated_at, yet gets the same 200
        // answer.
        if (std::find(c.members.begin(), c.members.end(), pid) == c.members.end()) {
            c.members.push_back(pid);
            c.doc["updated_at"] = NowRfc3339();
        }
        call.answer(200, call.render().collection(c, true));
    });
    api.add("DELETE", "/collections/{cid}/publications/{pid}", kLibraryWrite, [](Call& call) {
        Collection& c = CollectionArg(call, call.args[0]);
        int64_t pid = PublicationArg(call, call.args[1]).id;
        auto it = std::find(c.members.begin(), c.members.end(), pid);
        // Unlike adding, removing cannot be repeated: a second call finds no member and gets 404.
        if (it == c.members.end())
            Refuse(
                404, "AssociationNotFound",
                "publication " + call.args[1] + " is not a member of collection " + call.args[0]);
        c.members.erase(it);
        c.doc["updated_at"] = NowRfc3339();
        call.noContent();
    });
}

}  // namespace shelvora::tenantsim
