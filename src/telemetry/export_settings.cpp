/*
 * Builds the export settings once, on first use, from two build-time macros.
 */
#include "telemetry/export_settings.hpp"

namespace shelvora::telemetry {

const ExportSettings& CompiledExportSettings() {
    static const ExportSettings settings{SHELVORA_TELEMETRY_PUSH_KEY, SHELVORA_TELEMETRY_ENDPOINT};
    return settings;
}

}  // namespace shelvora::telemetry
