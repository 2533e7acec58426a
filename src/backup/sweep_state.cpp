#include "backup/sweep_state.hpp"

#include <fmt/format.h>

#include "backup/pending_file.hpp"

namespace shelvora::backup {

sweepState::sweepState(const client::Client& api, const FileStore& store, Layout layout,
                       std::optional<Manifest> prev, std::string prevDir, bool full,
                       std::ostream* progress)
    : api_(api),
      store_(store),
      fs_(store.fileSystem()),
      layout_(std::move(layout)),
      prev_(std::move(prev)),
      prevDir_(std::move(prevDir)),
      full_(full),
      progress_(progress) {}

core::Status sweepState::storeRecord(const std::string& path, std::string_view bytes) {
    const std::string dir = parentDir(path);
    if (auto made = fs_.makeDirs(dir, kDirMode); !made)
        return made;
    if (auto written = platform::WriteFileAtomic(fs_, dir, path.substr(dir.size() + 1), bytes,
                                                 ".rec-", "", kFileMode);
        !written)
        return written;
    recordJSONFile(layout_.relPath(path), hashBytes(bytes));
    return {};
}

void sweepState::recordJSONFile(const std::string& key, const Transfer& t) {
    std::lock_guard lock(mu_);
    t_.files[key] = FileEntry{t.SHA256, t.Size, t.MD5};
}

void sweepState::recordBinaryFile(const std::string& key, std::string_view countKey,
                                  const Transfer& t) {
    std::lock_guard lock(mu_);
    t_.files[key] = FileEntry{t.SHA256, t.Size, t.MD5};
    ++t_.counts[std::string(countKey)];
    ++(t.Reused ? t_.reused : t_.downloaded);
}

void sweepState::count(std::string_view countKey) {
    std::lock_guard lock(mu_);
    ++t_.counts[std::string(countKey)];
}

void sweepState::addWarning(std::string_view resource, std::string_view id,
                            std::string_view message) {
    std::lock_guard lock(mu_);
    t_.warnings.push_back({std::string(resource), std::string(id), std::string(message)});
    if (progress_ != nullptr)
        *progress_ << fmt::format("warning: {} {}: {}\n", resource, id, message) << std::flush;
}

void sweepState::recordFailure(std::int64_t id, const core::Error& err) {
    std::lock_guard lock(mu_);
    ++t_.recordFailures;
    t_.warnings.push_back({"publication", std::to_string(id), err.text()});
    if (progress_ != nullptr)
        *progress_ << fmt::format("warning: publication {}: {}\n", id, err.text()) << std::flush;
}

sweepState::tallies sweepState::snapshot() const {
    std::lock_guard lock(mu_);
    return t_;
}

}  // namespace shelvora::backup
