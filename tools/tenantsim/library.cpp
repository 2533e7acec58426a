/*
 * Turns request text and JSON bodies into catalogue records, and takes publications out again
 * together with what belongs to them. Lookups hand back references into the maps of the Catalogue
 * in the Call, so edits through them change the stored record. NotFound and Invalid must not
 * return, since the code after them uses the very value they reject. Authorities and locations are
 * searched by name before a new one is made, while copies and assets are new on every call.
 */
#include "tenantsim/library.hpp"

#include <algorithm>

#include "tenantsim/attach.hpp"
#include "tenantsim/schema.hpp"

namespace shelvora::tenantsim {
namespace {

// Searches the raw text instead of parsing the PDF. The needle has 11 characters, and comparing 12
// tells a page from a page-tree node: one "/Type /Pages" and two "/Type /Page" entries give 2.
int CountPages(std::string_view pdf) {
    int pages = 0;
    for (std::size_t at = pdf.find("/Type /Page"); at != std::string_view::npos;
         at = pdf.find("/Type /Page", at + 1))
        pages += pdf.substr(at, 12) == "/Type /Pages" ? 0 : 1;
    return pages;
}

}  // namespace

int64_t IdArg(const std::string& text, const char* what) {
    auto id = ParseInt(text);
    if (!id || *id < 1)
        NotFound(std::string(what) + " " + text);
    return *id;
}

// Text that does not parse is mapped to end(), so it shares the answer for an unknown id.
Publication& PublicationArg(Call& call, const std::string& text) {
    auto id = ParseInt(text);
    auto it = id ? call.cat.publications.find(*id) : call.cat.publications.end();
    if (it == call.cat.publications.end())
        NotFound("publication " + text);
    return it->second;
}

// Makes a new record even when the name exists; ResolveAuthority does the searching. Its scan
// reads name and type from every stored authority, so both keys must be written here.
std::string CreateAuthority(Call& call, const Json& body) {
    if (body.value("name", "").empty())
        Invalid("name missing");
    std::string id = NewUuid();
    std::string now = NowRfc3339();
    Json doc = {{"id", id},
                {"name", body["name"]},
                {"type", body.value("type", "person")},
                {"orcid", body.value("orcid", "")},
                {"gnd", body.value("gnd", "")},
                {"viaf", body.value("viaf", "")},
                {"notes", body.value("notes", "")},
                {"alternative_names", body.value("alternative_names", Json::array())},
                {"quality_checked_at", nullptr},
                {"created_at", now},
                {"updated_at", now}};
    call.cat.authorities[id] = std::move(doc);
    return id;
}

std::string ResolveAuthority(Call& call, const Json& ref, const std::string& path) {
    if (ref.contains("id")) {
        std::string id = ref["id"];
        if (!call.cat.authorities.contains(id))
            Invalid(path + ".id: unknown authority " + id);
        return id;
    }
    if (ref.value("name", "").empty())
        Invalid(path + ".name missing");
    std::string type = ref.value("type", "person");
    // Both name and type must match exactly: an organization "Press" does not reuse a person
    // "Press". On a match the other fields of the reference are ignored.
    for (const auto& [id, a] : call.cat.authorities)
        if (a["name"] == ref["name"] && a["type"] == type)
            return id;
    return CreateAuthority(call, ref);
}

std::optional<std::string> LocationFor(Catalogue& cat, const std::string& name) {
    if (name.empty())
        return std::nullopt;
    if (const Json* loc = cat.locationByName(name))
        return (*loc)["id"].get<std::string>();
    std::string id = NewUuid();
    std::string now = NowRfc3339();
    cat.locations[id] = {{"id", id}, {"name", name}, {"created_at", now}, {"updated_at", now}};
    return id;
}

void ApplyHardCopy(Call& call, HardCopy& hc, const Json& body) {
    // Checked before any field is assigned, so a refused change leaves the stored copy as it was.
    // A loan counts as open while it has no return date.
    if (body.value("reference_book", false) && hc.loan && !hc.loan->returnDate)
        Invalid("a borrowed copy cannot become a reference book; return it first");
    // An empty name clears the location; a body without the key keeps it.
    if (body.contains("location"))
        hc.locationId = LocationFor(call.cat, body["location"]);
    if (body.contains("shelfmark"))
        hc.shelfmark = body["shelfmark"].get<std::string>();
    if (body.contains("reference_book"))
        hc.referenceBook = body["reference_book"];
    hc.updatedAt = NowRfc3339();
}

HardCopy& CreateHardCopy(Call& call, int64_t publicationId, const Json& body) {
    HardCopy hc;
    hc.id = call.cat.nextHardCopyId++;
    hc.uuid = NewUuid();
    hc.publicationId = publicationId;
    hc.createdAt = NowRfc3339();
    // Runs before the copy enters either container, so a rejected body leaves no half-registered
    // copy, just a used-up number.
    ApplyHardCopy(call, hc, body);
    call.cat.publications.at(publicationId).hardCopies.push_back(hc.id);
    return call.cat.hardCopies.emplace(hc.id, std::move(hc)).first->second;
}

// Does not add the asset to its publication's list, by which rendering and deletion find it.
Asset& CreateAsset(Call& call, int64_t publicationId, const Json& body, const std::string& path) {
    Asset a;
    a.id = NewUuid();
    a.publicationId = publicationId;
    a.file = AttachUpload(call.tenant, body["file"], path.empty() ? "file" : path + ".file",
                          {"application/pdf"});
    a.name = body.value("name", a.file.filename);
    if (auto object = call.tenant.objects.get(a.file.key))
        a.pagesCount = CountPages(*object->bytes);
    a.createdAt = a.updatedAt = NowRfc3339();
    return call.cat.assets.emplace(a.id, std::move(a)).first->second;
}

void DeletePublicationRecord(Call& call, int64_t id) {
    Catalogue& cat = call.cat;
    Publication& p = cat.publications.at(id);
    for (const auto& assetId : p.assets) {
        if (auto it = cat.assets.find(assetId); it != cat.assets.end()) {
            call.tenant.objects.erase(it->second.file.key);
            cat.assets.erase(it);
        }
    }
    if (p.cover)
        call.tenant.objects.erase(p.cover->key);
    for (int64_t hc : p.hardCopies)
        cat.hardCopies.erase(hc);
    for (auto& [cid, c] : cat.collections)
        std::erase(c.members, id);
    for (auto& [uid, u] : cat.users)
        u.starred.erase(id);
    // Child publications survive and merely lose their parent.
    for (auto& [pid, other] : cat.publications)
        if (other.parent == id)
            other.parent.reset();
    // Comes last because p refers into this map and its lists are read above.
    cat.publications.erase(id);
}

}  // namespace shelvora::tenantsim
