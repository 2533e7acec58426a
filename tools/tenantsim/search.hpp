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
    // `searchText` is the publication's entry in the tenant's search texts.
    bool matches(const Publication& p, std::string_view searchText) const;
    // True when no filter and no search word narrows the list.
    bool selectsAll() const { return filters_.empty() && terms_.empty(); }
    bool chronological() const { return chrono_; }

    bool hasTerms() const { return !terms_.empty(); }

  private:
    std::vector<std::string> terms_;
    bool fulltext_ = false;
    bool chrono_ = false;
    std::vector<std::function<bool(const Publication&)>> filters_;
};

// The parameters both accept, besides paging.
const std::vector<std::string>& PublicationFilterParams();

using PublicationList = std::shared_ptr<const std::vector<const Publication*>>;
// Publications matching the query in answer order.
PublicationList FindPublications(const Call& call, const PublicationQuery& q);

}  // namespace shelvora::tenantsim
