#include "cmd/build_info.hpp"

#include "core/build_metadata.hpp"

namespace shelvora::cmd {

namespace {

#if defined(__clang__)
constexpr const char* kToolchainName = "clang";
#elif defined(__GNUC__)
constexpr const char* kToolchainName = "gcc";
#else
constexpr const char* kToolchainName = "c++";
#endif

std::string toolchainVersion() {
#if defined(__clang__)
    return std::to_string(__clang_major__) + "." + std::to_string(__clang_minor__) + "." +
           std::to_string(__clang_patchlevel__);
#elif defined(__GNUC__)
    return std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__) + "." +
           std::to_string(__GNUC_PATCHLEVEL__);
#else
    return "unknown";
#endif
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
    std::string label = std::string(kToolchainName) + ":";
    // Values start in the ninth column, like "commit: " above them.
    if (label.size() < 8)
        label.append(8 - label.size(), ' ');
    else
        label.push_back(' ');
    return "shelvora " + Version + "\ncommit: " + orUnknown(Commit) +
           "\nbuilt:  " + orUnknown(Date) + "\n" + label + Toolchain + " " + OS + "/" + Arch;
}

nlohmann::ordered_json buildInfo::toJSON() const {
    nlohmann::ordered_json j;
    j["version"] = Version;
    j["commit"] = Commit;
    j["date"] = Date;
    j[kToolchainName] = Toolchain;
    j["os"] = OS;
    j["arch"] = Arch;
    return j;
}

buildInfo resolveBuildInfo(const BuildSettings& settings, const BuildMetadataReader& reader) {
    buildInfo info{settings.version,   settings.commit, settings.date,
                   toolchainVersion(), "linux",         kArch};
    auto metadata = reader ? reader() : std::nullopt;
    if (!metadata)
        return info;

    std::string revision;
    std::string vcsTime;
    bool modified = false;
    for (const auto& [key, value] : metadata->settings) {
        if (key == "vcs.time")
            vcsTime = value;
        else if (key == "vcs.revision")
            revision = value;
        else if (key == "vcs.modified")
            modified = value == "true";
    }
    if (info.Commit.empty() && !revision.empty()) {
        info.Commit = modified ? revision + "-dirty" : revision;
    }
    if (info.Date.empty())
        info.Date = vcsTime;
    if (info.Version == "dev" && !metadata->mainVersion.empty() &&
        metadata->mainVersion != "(devel)") {
        info.Version = metadata->mainVersion;
    }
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
        EmbeddedBuildMetadata out;
        out.settings["vcs.revision"] = std::string(m.revision);
        out.settings["vcs.time"] = std::string(m.time);
        out.settings["vcs.modified"] = std::string(m.modified);
        return out;
    };
}

}  // namespace shelvora::cmd
