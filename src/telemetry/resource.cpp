/*
 * Lists the attributes that identify the program and its build to the collector.
 */
#include "telemetry/resource.hpp"

namespace shelvora::telemetry {

tracing::Resource buildResource(const BuildFacts& facts, const ExportSettings& build) {
    // Without a commit the revision falls back to the version, so version "1.2.0" is then sent
    // under both names. An empty push key also selects "development".
    return {
        {"service.name", "shelvora-cli"},
        {"service.version", facts.version},
        {"appsignal.config.name", "Shelvora CLI"},
        {"appsignal.config.environment", build.release() ? "production" : "development"},
        {"appsignal.config.push_api_key", std::string(build.pushKey)},
        {"appsignal.config.revision", facts.commit.empty() ? facts.version : facts.commit},
        {"appsignal.config.language_integration", "cpp"},
        {"host.name", "cli"},
        {"os.type", facts.os},
        {"host.arch", facts.arch},
    };
}

}  // namespace shelvora::telemetry
