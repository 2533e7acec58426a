#pragma once

#include <map>
#include <string>

#include "tenantsim/catalogue.hpp"
#include "tenantsim/tenant.hpp"

namespace shelvora::tenantsim {

// Turns stored records into the JSON the API answers. Callers hold the tenant lock (shared is
// enough); `period` is the download-URL signing period of the request.
class Renderer {
  public:
    Renderer(const Tenant& tenant, int64_t period)
        : t_(tenant), cat_(tenant.cat), period_(period) {}

    // The serialised publication, reused from the read views while still current. Written
    // from the parts' texts (the embedded authorities come from their own cache) rather than
    // through a document: lists render every publication again after each write.
    SharedText publicationText(const Publication& p) const;
    Json publicationRef(int64_t id) const;
    Json asset(const Asset& a) const;
    Json hardCopy(const HardCopy& hc, bool withPublication) const;
    Json location(const Json& loc, int64_t hardCopies) const;
    Json user(const User& u) const;
    Json userSummary(int64_t id) const;
    Json task(const Task& task) const;
    Json collection(const Collection& c, bool withMembers) const;
    Json file(const std::optional<FileRef>& ref) const;
    // A file's signed download URL, or null when the record carries none.
    Json url(const FileRef& ref) const;

  private:
    std::string publicationDump(const Publication& p) const;
    std::string authorityList(const std::vector<std::string>& ids) const;
    SharedText authorityText(const Json& authority) const;

    const Tenant& t_;
    const Catalogue& cat_;
    int64_t period_;
};

std::map<std::string, int64_t> HardCopiesPerLocation(const Catalogue& cat);

}  // namespace shelvora::tenantsim
