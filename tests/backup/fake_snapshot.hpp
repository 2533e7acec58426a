/*
 * Builds a finished snapshot folder from a map of relative path to bytes, so a test can read one
 * back without running a backup. Each file is written and hashed first, then the real
 * WriteManifest stores the list, and the same Manifest is returned for comparison. A manifest that
 * cannot be written throws, since there is no Result to carry the error.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

#include "backup/manifest.hpp"
#include "platform/digest.hpp"

namespace shelvora::backup::testing {

// A complete snapshot written straight to disk, without a service: each file with its entry
// (SHA-256, size, and an MD5 when `withMD5`), then manifest.json.
inline Manifest WriteFakeSnapshot(const std::string& dir,
                                  const std::map<std::string, std::string>& files,
                                  std::string_view startedAt, std::string host = "lib.test",
                                  bool withMD5 = false) {
    Manifest m;
    m.CLIVersion = "test";
    m.Host = std::move(host);
    m.Context = "prod";
    m.StartedAt = core::ParseRFC3339Zoned(startedAt).value();
    m.FinishedAt = m.StartedAt;
    for (const auto& [key, bytes] : files) {
        std::filesystem::path path = std::filesystem::path(dir) / key;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        platform::Digests digests;
        digests.update(bytes);
        auto hex = digests.finish();
        m.Files[key] =
            FileEntry{hex.sha256, static_cast<std::int64_t>(bytes.size()), withMD5 ? hex.md5 : ""};
        // The key alone decides the counter: "publications/007/7/assets/a1/x.pdf" adds to assets,
        // and a key without "/assets/", even a cover or an authority, adds to publications.
        ++m.Counts[key.find("/assets/") != std::string::npos ? "assets" : "publications"];
    }
    // With an empty map the loop has created no folder, and the manifest needs one.
    std::filesystem::create_directories(dir);
    if (auto written = WriteManifest(platform::RealFileSystem(), dir, m); !written)
        throw std::runtime_error(written.error().text());
    return m;
}

}  // namespace shelvora::backup::testing
