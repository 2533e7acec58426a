#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "backup/manifest.hpp"
#include "platform/digest.hpp"
#include "temp_dir.hpp"

namespace shelvora::backup::testing {

// Re-hashes every file the manifest lists and checks what a complete snapshot promises: the
// listed digests and sizes, owner-only files and folders, and no temporary left behind. Each
// broken promise is one line of the answer; an empty answer means the snapshot is sound.
inline std::vector<std::string> SnapshotProblems(const std::string& dir, const Manifest& m) {
    namespace fs = std::filesystem;
    std::vector<std::string> problems;
    for (const auto& [key, entry] : m.Files) {
        std::string bytes = ReadAll(dir + "/" + key);
        platform::Digests digests;
        digests.update(bytes);
        auto hex = digests.finish();
        if (hex.sha256 != entry.SHA256)
            problems.push_back(key + ": sha256 " + hex.sha256 + ", listed " + entry.SHA256);
        if (static_cast<std::int64_t>(bytes.size()) != entry.Size)
            problems.push_back(key + ": " + std::to_string(bytes.size()) + " bytes, listed " +
                               std::to_string(entry.Size));
        if (!entry.MD5.empty() && hex.md5 != entry.MD5)
            problems.push_back(key + ": md5 " + hex.md5 + ", listed " + entry.MD5);
    }
    std::size_t files = 0;
    for (const auto& item : fs::recursive_directory_iterator(dir)) {
        std::string name = item.path().filename().string();
        if (name.starts_with("."))
            problems.push_back("left over: " + item.path().string());
        auto perms = item.status().permissions() & fs::perms::all;
        auto wanted = item.is_directory() ? fs::perms::owner_all
                                          : fs::perms::owner_read | fs::perms::owner_write;
        if (perms != wanted)
            problems.push_back("permissions of " + item.path().string());
        if (!item.is_directory())
            ++files;
    }
    // Everything on disk is in the manifest, besides the manifest and the README.
    if (files != m.Files.size() + 2)
        problems.push_back(std::to_string(files) + " files on disk, " +
                           std::to_string(m.Files.size()) + " listed");
    return problems;
}

inline void ExpectSnapshotVerifies(const std::string& dir, const Manifest& m) {
    for (const auto& problem : SnapshotProblems(dir, m))
        ADD_FAILURE() << dir << ": " << problem;
}

}  // namespace shelvora::backup::testing
