#pragma once

#include <httplib.h>

#include "tenantsim/tenant.hpp"

namespace shelvora::tenantsim {

// The object-storage routes: POST /storage/upload takes the multipart form a presigned policy
// describes; GET /storage/<key> serves attached files to holders of a signed URL. Neither needs
// API credentials: the signatures are the authority.
void AddStorageRoutes(httplib::Server& server, Tenant& tenant);

}  // namespace shelvora::tenantsim
