#pragma once

#include <string>

#include "backup/manifest.hpp"
#include "core/result.hpp"
#include "platform/file_system.hpp"

namespace shelvora::backup {

// The snapshot's README.md: what it holds, how to handle it and how to recover from it.
std::string RenderReadme(const Manifest& m);

// Writes dir/README.md (0600), replacing it atomically.
core::Status WriteReadme(platform::FileSystem& fs, const std::string& dir, const Manifest& m);

}  // namespace shelvora::backup
