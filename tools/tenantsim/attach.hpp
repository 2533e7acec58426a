#pragma once

#include <string>
#include <vector>

#include "tenantsim/catalogue.hpp"
#include "tenantsim/tenant.hpp"

namespace shelvora::tenantsim {

// Moves the upload named by an upload reference ({id, storage, metadata}) out of the cache and
// into a record. Refuses (422) unknown uploads, other storages, types outside `allowedTypes`,
// bytes that do not look like the type, and metadata that contradicts the stored object.
// The checks of AttachUpload without moving anything: lets a handler refuse before it writes.
StoredObject CheckUpload(const Tenant& tenant, const Json& ref, const std::string& path,
                         const std::vector<std::string>& allowedTypes);
FileRef AttachUpload(Tenant& tenant, const Json& ref, const std::string& path,
                     const std::vector<std::string>& allowedTypes);

// Whether the bytes start like a file of that media type (PDF, PNG, JPEG, WebP; others pass).
bool LooksLike(std::string_view bytes, std::string_view contentType);

}  // namespace shelvora::tenantsim
