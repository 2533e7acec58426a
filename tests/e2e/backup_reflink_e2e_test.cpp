#include <sys/stat.h>
#include <sys/statvfs.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "backup/manifest.hpp"
#include "process.hpp"
#include "tenant.hpp"

namespace shelvora::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// A program of the system by name, searched where administration tools live too.
std::string systemProgram(const std::string& name) {
    for (const char* dir : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
        fs::path candidate = fs::path(dir) / name;
        if (fs::exists(candidate))
            return candidate.string();
    }
    return "";
}

// A small XFS file system in a file, mounted through a loop device for the test's life. Where
// that is not possible (no mkfs.xfs, no permission to mount) `skipReason` says why.
class xfsMount {
  public:
    explicit xfsMount(const fs::path& scratch)
        : image_(scratch / "xfs.img"), dir_(scratch / "mnt") {
        const std::string mkfs = systemProgram("mkfs.xfs");
        const std::string mount = systemProgram("mount");
        if (mkfs.empty() || mount.empty()) {
            skipReason = "mkfs.xfs or mount is not installed (scripts/bootstrap installs xfsprogs)";
            return;
        }
        // 300 MiB is the smallest file system mkfs.xfs makes; the file stays sparse.
        std::ofstream(image_).close();
        fs::resize_file(image_, 300ull << 20);
        fs::create_directories(dir_);
        auto made = RunProcess(mkfs, {"-q", image_.string()}, {});
        if (made.exitCode != 0) {
            skipReason = "mkfs.xfs failed: " + made.err;
            return;
        }
        auto mounted = RunProcess(mount, {"-o", "loop", image_.string(), dir_.string()}, {});
        if (mounted.exitCode != 0) {
            skipReason = "mounting a loop device is not permitted here: " + mounted.err;
            return;
        }
        mounted_ = true;
    }
    ~xfsMount() {
        if (mounted_)
            RunProcess(systemProgram("umount"), {dir_.string()}, {});
    }
    xfsMount(const xfsMount&) = delete;
    xfsMount& operator=(const xfsMount&) = delete;

    const fs::path& dir() const { return dir_; }
    // Bytes in use on the file system, as df counts them.
    std::uint64_t used() const {
        ::sync();
        struct statvfs st {};
        ::statvfs(dir_.c_str(), &st);
        return (st.f_blocks - st.f_bfree) * st.f_frsize;
    }

    std::string skipReason;

  private:
    fs::path image_;
    fs::path dir_;
    bool mounted_ = false;
};

ino_t inodeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_ino;
}

TEST(BackupReflinkE2E, ASecondBackupOfAnUnchangedAccountTakesAlmostNoSpace) {
    TempHome home;
    xfsMount xfs(home.path());
    if (!xfs.skipReason.empty())
        GTEST_SKIP() << xfs.skipReason;
    Tenant t(
        "publications=6,authorities=1,collections=0,hard-copies=0,users=0,tasks=0,assets=6,"
        "covers=0,asset-bytes=4000000");
    const std::string repo = (xfs.dir() / "repo").string();
    auto run = [&](const std::vector<std::string>& args) {
        auto r = RunProcess(ShelvoraBinary(), args, t.env(home.env()));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r;
    };

    Json first = Json::parse(run({"backup", "create", repo, "-o", "json"}).out);
    ASSERT_EQ(first["downloaded"], 6);
    EXPECT_EQ(first["cloned_bytes"], 0);
    std::this_thread::sleep_for(std::chrono::seconds(1));  // snapshot names are per second
    const std::uint64_t before = xfs.used();
    Json second = Json::parse(run({"backup", "create", repo, "-o", "json"}).out);
    const std::uint64_t grown = xfs.used() - before;

    ASSERT_EQ(second["reused"], 6);
    const std::string snapshot = second["snapshot_dir"];
    auto m = backup::LoadManifest(platform::RealFileSystem(), snapshot).value();
    std::int64_t assetBytes = 0;
    std::string asset;
    for (const auto& [key, entry] : m.Files) {
        if (key.find("/assets/") != std::string::npos) {
            assetBytes += entry.Size;
            asset = key;
        }
    }
    ASSERT_GT(assetBytes, 6 * 1000000);
    EXPECT_EQ(second["cloned_bytes"], assetBytes);
    // Records, README and manifest are written anew; the files are not.
    EXPECT_LT(grown, static_cast<std::uint64_t>(assetBytes) / 10)
        << "the second snapshot took " << grown << " bytes for " << assetBytes
        << " bytes of unchanged files";
    run({"backup", "verify", snapshot});

    // Files of their own: changing the new snapshot leaves the old one as it was.
    const std::string older = first["snapshot_dir"].get<std::string>() + "/" + asset;
    const std::string newer = snapshot + "/" + asset;
    EXPECT_NE(inodeOf(older), inodeOf(newer));
    {
        std::fstream f(newer, std::ios::in | std::ios::out | std::ios::binary);
        f.put('X');
    }
    run({"backup", "verify", first["snapshot_dir"]});
}

}  // namespace
}  // namespace shelvora::testing
