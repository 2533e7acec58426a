#pragma once

#include "cmd/resource.hpp"

namespace shelvora::cmd {

// The catalogue: one descriptor per API resource. The groups with their extra commands are
// built in commands.hpp.
resource publicationsResource();
resource authoritiesResource();
resource assetsResource();
resource collectionsResource();
resource hardCopiesResource();
resource hardCopyLocationsResource();
resource tasksResource();
resource usersResource();

}  // namespace shelvora::cmd
