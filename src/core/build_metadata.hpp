#pragma once

#include <string_view>

namespace shelvora::core {

// Values fixed when the executable is built (see cmake/WriteBuildMetadata.cmake).
struct BuildSettings {
    std::string_view version;  // "dev" when not set
    std::string_view commit;   // empty when not set
    std::string_view date;     // empty when not set
};

// What the build recorded from version control, when it could.
struct EmbeddedMetadata {
    bool recorded;
    std::string_view revision;
    std::string_view time;
    std::string_view modified;  // "true" when the tree had uncommitted changes
};

extern const BuildSettings kBuildSettings;
extern const EmbeddedMetadata kEmbeddedMetadata;

}  // namespace shelvora::core
