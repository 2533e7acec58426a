#pragma once

#include <functional>
#include <string>

#include "tenantsim/api.hpp"

namespace shelvora::tenantsim {

// Helpers shared by the route files.
int64_t IdArg(const std::string& text, const char* what);
Publication& PublicationArg(Call& call, const std::string& text);
// Finds or creates the authority a publication refers to ({id} links, a name reuses or creates).
std::string ResolveAuthority(Call& call, const Json& ref, const std::string& path);
std::string CreateAuthority(Call& call, const Json& body);
// Finds or creates a location by name; empty names mean no location.
std::optional<std::string> LocationFor(Catalogue& cat, const std::string& name);
HardCopy& CreateHardCopy(Call& call, int64_t publicationId, const Json& body);
void ApplyHardCopy(Call& call, HardCopy& hc, const Json& body);
Asset& CreateAsset(Call& call, int64_t publicationId, const Json& body, const std::string& path);
void DeletePublicationRecord(Call& call, int64_t id);
// Answers one page of a record map in key order: the records `keep` accepts (all of them
// without `keep`), rendered. The rendering must depend only on the stored records and the
// download-URL period, since the texts are cached until the next write.
template <class Map>
void AnswerSlice(Call& call, const OrderedView<Map>& view,
                 const std::function<bool(const typename Map::mapped_type&)>& keep,
                 const std::function<Json(const typename Map::mapped_type&)>& render,
                 int64_t maxPerPage = 100) {
    Paging paging = call.paging(maxPerPage);
    auto order = view.records(call.tenant.generation);
    const auto* kept = order.get();
    typename OrderedView<Map>::Order filtered;
    if (keep) {
        for (const auto* record : *order)
            if (keep(*record))
                filtered.push_back(record);
        kept = &filtered;
    }
    std::vector<SharedText> page;
    auto [first, last] = paging.range(kept->size());
    for (std::size_t i = first; i < last; ++i) {
        const auto* record = (*kept)[i];
        page.push_back(view.texts.get(record, call.tenant.generation, call.urlPeriod,
                                      [&] { return render(*record).dump(); }));
    }
    call.answerPage(page, kept->size());
}

void PresignRoute(Api& api, const std::string& path, std::string_view scope,
                  std::vector<std::string> types);

}  // namespace shelvora::tenantsim
