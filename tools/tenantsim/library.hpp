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
// Answers one page of a record map in key order: the records `keep` accepts, rendered.
template <class Map>
void AnswerSlice(Call& call, const Map& map,
                 std::function<bool(const typename Map::mapped_type&)> keep,
                 std::function<Json(const typename Map::mapped_type&)> render,
                 int64_t maxPerPage = 100) {
    Paging paging = call.paging(maxPerPage);
    std::vector<std::string> page;
    std::size_t total = 0;
    for (const auto& [id, record] : map) {
        if (keep && !keep(record))
            continue;
        if (total >= static_cast<std::size_t>(paging.offset()) &&
            page.size() < static_cast<std::size_t>(paging.perPage))
            page.push_back(render(record).dump());
        ++total;
    }
    call.answerPage(page, total);
}

void PresignRoute(Api& api, const std::string& path, std::string_view scope,
                  std::vector<std::string> types);

}  // namespace shelvora::tenantsim
