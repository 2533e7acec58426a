#pragma once

#include <string_view>

namespace shelvora::telemetry {

// What the build fixed about exporting: a release build carries the collector's push key and
// its traces endpoint; a development build carries neither.
struct ExportSettings {
    std::string_view pushKey;
    std::string_view endpoint;

    bool release() const { return !pushKey.empty(); }
};

const ExportSettings& CompiledExportSettings();

}  // namespace shelvora::telemetry
