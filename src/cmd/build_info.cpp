/*
 * Assembles the version record and renders it as text or JSON. resolveBuildInfo starts from the
 * fixed settings, adds compiler version, system and architecture, then fills an empty commit or
 * date from the metadata reader. compiledBuildSettings and compiledMetadataReader supply its two
 * inputs from constants in core.
 */
#include "cmd/build_info.hpp"

#include <string_view>

#include "core/build_metadata.hpp"
#include "platform/os_name.hpp"

namespace shelvora::cmd {

namespace {

// The compiler that built this executable: its name labels the version line and keys it in
// JSON.
struct compiler {
    std::string_view name;
    int major;
    int minor;
    int patch;
};

#if defined(__clang__)
constexpr compiler kCompiler{"clang", __clang_major__, __clang_minor__, __clang_patchlevel__};
#elif defined(__GNUC__)
constexpr compiler kCompiler{"gcc", __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__};
#else
#error "building needs g++ or clang++"
#endif

// Values start in the ninth column, like "commit: " above them.
constexpr std::size_t kValueColumn = 8;
// The name and its colon must leave room for at least one space: "clang:" takes six of the eight
// columns, "gcc:" takes four.
static_assert(kCompiler.name.size() + 1 < kValueColumn);

std::string compilerVersion() {
    return std::to_string(kCompiler.major) + "." + std::to_string(kCompiler.minor) + "." +
           std::to_string(kCompiler.patch);
}

// Named as most release tooling names platforms, so the text matches download file names.
constexpr const char* kArch =
#if defined(__x86_64__)
    "amd64";
#elif defined(__aarch64__)
    "arm64";
#elif defined(__i386__)
    "386";
#else
    "unknown";
#endif

std::string orUnknown(const std::string& s) {
    return s.empty() ? "unknown" : s;
}

}  // namespace

std::string buildInfo::String() const {
    std::string label = std::string(kCompiler.name) + ":";
    // Pads with spaces up to the value column; the assertion above guarantees that this never cuts
    // the label short.
    label.resize(kValueColumn, ' ');
    return "shelvora " + Version + "\ncommit: " + orUnknown(Commit) +
           "\nbuilt:  " + orUnknown(Date) + "\n" + label + Toolchain + " " + OS + "/" + Arch;
}

// An empty commit or date stays an empty string here, whereas String() prints it as "unknown".
nlohmann::ordered_json buildInfo::toJSON() const {
    nlohmann::ordered_json j;
    j["version"] = Version;
    j["commit"] = Commit;
    j["date"] = Date;
    j[std::string(kCompiler.name)] = Toolchain;
    j["os"] = OS;
    j["arch"] = Arch;
    return j;
}

buildInfo resolveBuildInfo(const BuildSettings& settings, const BuildMetadataReader& reader) {
    buildInfo info{settings.version,  settings.commit,    settings.date,
                   compilerVersion(), platform::OSName(), kArch};
    // Calling an empty std::function would throw, so a missing reader is treated as no metadata.
    auto metadata = reader ? reader() : std::nullopt;
    if (!metadata)
        return info;
    // A commit from the settings wins and gets no suffix. Otherwise revision "ab12" with modified
    // "true" becomes "ab12-dirty".
    if (info.Commit.empty() && !metadata->revision.empty())
        info.Commit =
            metadata->modified == "true" ? metadata->revision + "-dirty" : metadata->revision;
    // Filled independently of the commit, so the date can come from the metadata while the commit
    // comes from the settings.
    if (info.Date.empty())
        info.Date = metadata->time;
    return info;
}

BuildSettings compiledBuildSettings() {
    const auto& s = core::kBuildSettings;
    return {std::string(s.version), std::string(s.commit), std::string(s.date)};
}

BuildMetadataReader compiledMetadataReader() {
    return []() -> std::optional<EmbeddedBuildMetadata> {
        const auto& m = core::kEmbeddedMetadata;
        if (!m.recorded)
            return std::nullopt;
        return EmbeddedBuildMetadata{std::string(m.revision), std::string(m.time),
                                     std::string(m.modified)};
    };
}

}  // namespace shelvora::cmd
