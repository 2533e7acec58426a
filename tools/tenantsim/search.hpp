#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tenantsim/api.hpp"

namespace shelvora::tenantsim {

// The free-text query and typed filters of the publication search, shared by the search list
// and the aggregations. Built from a request (refusing unknown values with 422), then asked
// about each publication.
class PublicationQuery {
  public:
    explicit PublicationQuery(const Call& call);
    bool matches(const Publication& p) const;
    bool chronological() const { return chrono_; }

  private:
    std::string searchText(const Publication& p) const;
    const Call& call_;
    std::vector<std::string> terms_;
    bool fulltext_ = false;
    bool chrono_ = false;
    std::vector<std::function<bool(const Publication&)>> filters_;
};

// The parameters both accept, besides paging.
const std::vector<std::string>& PublicationFilterParams();

// Publications matching the query in answer order.
std::vector<const Publication*> FindPublications(const Call& call, const PublicationQuery& q);

}  // namespace shelvora::tenantsim
