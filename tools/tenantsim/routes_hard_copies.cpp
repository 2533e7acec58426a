/*
 * Registers the HTTP routes for hard copies, their loans and their locations, with handlers that
 * work directly on the catalogue held by the call. A writing handler validates the body if it
 * expects one, resolves the path id, applies its own rules and only then changes data. NotFound,
 * Invalid and Refuse are relied on not to return, because the lines after them use what was just
 * checked. Copies refer to publications and locations by id, so deletes and merges have to keep
 * both sides in step.
 */
#include <algorithm>

#include "tenantsim/library.hpp"
#include "tenantsim/schema.hpp"

namespace shelvora::tenantsim {
namespace {

// Text that does not parse as an integer takes the same end() path as an unknown id, so both give
// the not-found answer. The returned reference points into the catalogue and is invalid once the
// copy is erased.
HardCopy& HardCopyArg(Call& call, const std::string& text) {
    auto id = ParseInt(text);
    auto it = id ? call.cat.hardCopies.find(*id) : call.cat.hardCopies.end();
    if (it == call.cat.hardCopies.end())
        NotFound("hard copy " + text);
    return it->second;
}

Json& LocationArg(Call& call, const std::string& id) {
    auto it = call.cat.locations.find(id);
    if (it == call.cat.locations.end())
        NotFound("location " + id);
    return it->second;
}

// A copy is out only while it has a loan without a return date. A loan with a return date counts
// as ended, so the copy can be borrowed again even if the record is still there.
bool OnLoan(const HardCopy& hc) {
    return hc.loan && !hc.loan->returnDate;
}

// An absent parameter gives nullopt, meaning no filter. The match is exact, so "True", "1" or an
// empty value is refused rather than read as a boolean.
std::optional<bool> BoolParam(const Call& call, const std::string& name) {
    auto v = call.param(name);
    if (!v)
        return std::nullopt;
    if (*v != "true" && *v != "false")
        Invalid(name + ": invalid value \"" + *v + "\" (want true or false)");
    return *v == "true";
}

// Moved copies also get a new updatedAt, because the location is part of their own record; the
// others are left alone.
void MoveCopies(Call& call, const std::string& from, const std::string& to) {
    for (auto& [id, hc] : call.cat.hardCopies)
        if (hc.locationId == from) {
            hc.locationId = to;
            hc.updatedAt = NowRfc3339();
        }
}

}  // namespace

void AddHardCopyRoutes(Api& api) {
    api.add("GET", "/hard_copies", kLibraryRead,
            [](Call& call) {
                std::string q = Lower(call.param("q").value_or(""));
                std::string location = Lower(call.param("location").value_or(""));
                auto available = BoolParam(call, "availability");
                const Catalogue& cat = call.cat;
                Renderer render = call.render();
                std::function<bool(const HardCopy&)> keep = [&](const HardCopy& hc) {
                    std::string loc = Lower(cat.locationName(hc.locationId));
                    if (!location.empty() && loc.find(location) == std::string::npos)
                        return false;
                    // Available means neither a reference book nor on loan. With availability=true
                    // a reference book computes false, differs from true and is dropped; with
                    // availability=false it is kept, together with the loaned copies.
                    if (available && *available != (!hc.referenceBook && !OnLoan(hc)))
                        return false;
                    if (q.empty())
                        return true;
                    std::string title;
                    if (auto it = cat.publications.find(hc.publicationId);
                        it != cat.publications.end())
                        title = it->second.fields.value("title", Json("")).is_string()
                                    ? it->second.fields.value("title", "")
                                    : "";
                    // The newlines keep the parts apart: shelfmark "QA 7" in location "Main"
                    // becomes "qa 7", newline, "main", so the query "7main" does not match across
                    // the border.
                    std::string hay = Lower(hc.shelfmark.value_or("") + "\n" + loc + "\n" + title);
                    return hay.find(q) != std::string::npos;
                };
                bool unfiltered = q.empty() && location.empty() && !available;
                AnswerSlice(call, call.tenant.views.hardCopies, unfiltered ? nullptr : keep,
                            [&](const HardCopy& hc) { return render.hardCopy(hc, true); });
            },
            {"page", "per_page", "q", "location", "availability"});
    api.add("GET", "/hard_copies/{id}", kLibraryRead, [](Call& call) {
        call.answer(200, call.render().hardCopy(HardCopyArg(call, call.args[0]), true));
    });
    api.add("POST", "/hard_copies", kLibraryWrite, [](Call& call) {
        Validate(call.body, schemas::kHardCopyCreate);
        int64_t pid = call.body["publication_id"].get<int64_t>();
        if (!call.cat.publications.contains(pid))
            Invalid("publication_id: unknown publication " + std::to_string(pid));
        Json rest = call.body;
        rest.erase("publication_id");
        call.answer(201, call.render().hardCopy(CreateHardCopy(call, pid, rest), true));
    });
    api.add("PATCH", "/hard_copies/{id}", kLibraryWrite, [](Call& call) {
        Validate(call.body, schemas::kHardCopyUpdate);
        HardCopy& hc = HardCopyArg(call, call.args[0]);
        ApplyHardCopy(call, hc, call.body);
        call.answer(200, call.render().hardCopy(hc, true));
    });
    api.add("DELETE", "/hard_copies/{id}", kLibraryWrite, [](Call& call) {
        HardCopy& hc = HardCopyArg(call, call.args[0]);
        if (OnLoan(hc))
            Refuse(422, "HardCopyOnLoan",
                   "hard copy " + call.args[0] + " is on loan; return it first");
        // The publication's id list is cleaned first, while hc is still valid; after the next
        // erase it refers to nothing. at() throws if the publication is gone, so a copy must not
        // outlive its publication.
        std::erase(call.cat.publications.at(hc.publicationId).hardCopies, hc.id);
        call.cat.hardCopies.erase(hc.id);
        call.noContent();
    });
    api.add("POST", "/hard_copies/{id}/borrow", kLibraryWrite, [](Call& call) {
        if (call.body.is_null())
            Invalid("request body missing (send {} to borrow for yourself)");
        Validate(call.body, schemas::kBorrow);
        HardCopy& hc = HardCopyArg(call, call.args[0]);
        // Without borrower_id the caller is the borrower. For another id the staff check runs
        // before the lookup, so a caller who is not staff gets 403 whether or not that user
        // exists.
        int64_t borrower = call.body.value("borrower_id", call.caller.userId);
        if (borrower != call.caller.userId && !call.caller.isStaff())
            Refuse(403, "Forbidden", "only admins and librarians may borrow for another user");
        if (!call.cat.users.contains(borrower))
            Invalid("borrower_id: unknown user " + std::to_string(borrower));
        if (hc.referenceBook)
            Refuse(422, "ReferenceBook",
                   "hard copy " + call.args[0] + " is a reference book and cannot be borrowed");
        if (OnLoan(hc))
            Refuse(422, "AlreadyBorrowed", "hard copy " + call.args[0] + " is already on loan");
        // Assigning replaces an ended loan that may still be in the field. The loan id counter
        // advances only after all checks, so a refused request uses up no id.
        hc.loan = Loan{call.cat.nextLoanId++, borrower, Rfc3339(Clock::now(), 120), std::nullopt};
        hc.updatedAt = NowRfc3339();
        call.answer(200, call.render().hardCopy(hc, false));
    });
    api.add("DELETE", "/hard_copies/{id}/borrow", kLibraryWrite, [](Call& call) {
        HardCopy& hc = HardCopyArg(call, call.args[0]);
        if (!OnLoan(hc))
            Refuse(422, "NotBorrowed", "hard copy " + call.args[0] + " is not on loan");
        // hc.loan can be dereferenced here because OnLoan has just shown that it is set.
        if (hc.loan->borrowerId != call.caller.userId && !call.caller.isStaff())
            Refuse(403, "Forbidden", "only admins and librarians may end another user's loan");
        hc.loan->returnDate = Rfc3339(Clock::now(), 120);
        hc.updatedAt = NowRfc3339();
        // The answer shows the loan just ended; afterwards the copy has none.
        call.answer(200, call.render().hardCopy(hc, false));
        hc.loan.reset();
    });

    api.add("GET", "/hard_copies/locations", kLibraryRead,
            [](Call& call) {
                std::string q = Lower(call.param("q").value_or(""));
                // Counted only when a location is rendered rather than taken from the cache.
                std::optional<std::map<std::string, int64_t>> counts;
                Renderer render = call.render();
                std::function<bool(const Json&)> keep = [&](const Json& loc) {
                    return Lower(loc["name"].get<std::string>()).find(q) != std::string::npos;
                };
                AnswerSlice(call, call.tenant.views.locations, q.empty() ? nullptr : keep,
                            [&](const Json& loc) {
                                // The count is made at the first rendered location and reused for
                                // the rest of the request. A location missing from the map gets 0,
                                // because operator[] inserts a zero.
                                if (!counts)
                                    counts = HardCopiesPerLocation(call.cat);
                                return render.location(loc,
                                                       (*counts)[loc["id"].get<std::string>()]);
                            });
            },
            {"page", "per_page", "q"});
    api.add("GET", "/hard_copies/locations/{id}", kLibraryRead, [](Call& call) {
        Json& loc = LocationArg(call, call.args[0]);
        call.answer(200, call.render().location(loc, call.cat.hardCopiesAt(call.args[0])));
    });
    api.add("PATCH", "/hard_copies/locations/{id}", kLibraryWrite, [](Call& call) {
        Validate(call.body, schemas::kRenameLocation);
        Json& loc = LocationArg(call, call.args[0]);
        std::string name = call.body["name"];
        if (name.empty())
            Invalid("name must not be empty");
        const Json* other = call.cat.locationByName(name);
        // Comparing addresses lets a location be sent its current name again, since only a
        // different entry with that name is a conflict. This needs locationByName to return a
        // pointer into the same map that LocationArg reads.
        if (other != nullptr && other != &loc)
            Refuse(422, "LocationExists",
                   "a location named \"" + name + "\" exists; merge into it instead");
        loc["name"] = name;
        loc["updated_at"] = NowRfc3339();
        call.answer(200, call.render().location(loc, call.cat.hardCopiesAt(call.args[0])));
    });
    api.add("PATCH", "/hard_copies/locations/{id}/merge", kLibraryWrite, [](Call& call) {
        Validate(call.body, schemas::kMergeLocation);
        // Called only for its not-found check on the source.
        LocationArg(call, call.args[0]);
        std::string name = call.body["target_location_name"];
        const Json* target = call.cat.locationByName(name);
        if (target == nullptr)
            Invalid("target_location_name: unknown location \"" + name + "\"");
        std::string targetId = (*target)["id"];
        if (targetId == call.args[0])
            Invalid("target_location_name: a location cannot be merged into itself");
        // Copies are moved before the source is erased, otherwise they would point to a location
        // id that no longer exists. The count in the answer is taken afterwards and so includes
        // the moved copies.
        MoveCopies(call, call.args[0], targetId);
        call.cat.locations.erase(call.args[0]);
        Json& t = call.cat.locations.at(targetId);
        t["updated_at"] = NowRfc3339();
        call.answer(200, call.render().location(t, call.cat.hardCopiesAt(targetId)));
    });
}

}  // namespace shelvora::tenantsim
