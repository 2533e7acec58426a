#pragma once

#include <string>

#include "telemetry/export_settings.hpp"
#include "tracing/resource.hpp"

namespace shelvora::telemetry {

// What the executable knows about itself (the `version` command's facts).
struct BuildFacts {
    std::string version;
    std::string commit;  // empty when unknown
    std::string os;      // "linux"
    std::string arch;    // "amd64"
};

// The ten attributes every export carries, in order: service, version, the collector's
// configuration (name, environment, push key, revision, language) and the host kind. The
// machine's own name is never sent: host.name is the fixed word "cli".
tracing::Resource buildResource(const BuildFacts& facts,
                                const ExportSettings& build = CompiledExportSettings());

}  // namespace shelvora::telemetry
