#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "backup/manifest.hpp"
#include "core/digest.hpp"
#include "temp_dir.hpp"

namespace shelvora::backup::testing {

// Re-hashes every file the manifest lists and checks what a complete snapshot promises: the
// listed digests and sizes, owner-only files and folders, and no temporary left behind.
inline void ExpectSnapshotVerifies(const std::string& dir, const Manifest& m) {
    namespace fs = std::filesystem;
    for (const auto& [key, entry] : m.Files) {
        std::string bytes = ReadAll(dir + "/" + key);
        core::Digests digests;
        digests.update(bytes);
        auto hex = digests.finish();
        EXPECT_EQ(hex.sha256, entry.SHA256) << key;
        EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), entry.Size) << key;
        if (!entry.MD5.empty()) {
            EXPECT_EQ(hex.md5, entry.MD5) << key;
        }
    }
    std::size_t files = 0;
    for (const auto& item : fs::recursive_directory_iterator(dir)) {
        std::string name = item.path().filename().string();
        EXPECT_FALSE(name.starts_with(".")) << "left over: " << item.path();
        auto perms = item.status().permissions() & fs::perms::all;
        if (item.is_directory()) {
            EXPECT_EQ(perms, fs::perms::owner_all) << item.path();
        } else {
            EXPECT_EQ(perms, fs::perms::owner_read | fs::perms::owner_write) << item.path();
            ++files;
        }
    }
    // Everything on disk is in the manifest, besides the manifest and the README.
    EXPECT_EQ(files, m.Files.size() + 2);
}

}  // namespace shelvora::backup::testing
