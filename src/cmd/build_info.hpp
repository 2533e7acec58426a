#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace shelvora::cmd {

// What `version` prints.
struct buildInfo {
    std::string Version;
    std::string Commit;
    std::string Date;
    std::string Toolchain;  // version text of the compiler that built the executable
    std::string OS;
    std::string Arch;

    // Four lines, no trailing line break.
    std::string String() const;
    nlohmann::ordered_json toJSON() const;
};

// What the build recorded from version control, when it recorded anything.
struct EmbeddedBuildMetadata {
    std::string revision;
    std::string time;      // of the commit, RFC 3339 in UTC
    std::string modified;  // "true" when the working tree had uncommitted changes
};
using BuildMetadataReader = std::function<std::optional<EmbeddedBuildMetadata>()>;

// The settings fixed at build time, before metadata fills the gaps.
struct BuildSettings {
    std::string version;
    std::string commit;
    std::string date;
};

buildInfo resolveBuildInfo(const BuildSettings& settings, const BuildMetadataReader& reader);

// The real settings and metadata reader of this executable.
BuildSettings compiledBuildSettings();
BuildMetadataReader compiledMetadataReader();

}  // namespace shelvora::cmd
