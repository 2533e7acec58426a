/*
 * Holds the state that concurrent workers share during one backup run. The record functions put an
 * entry into the file tallies under the mutex, then call report, which takes the same mutex again
 * for the progress totals and calls the observer after letting it go. Warnings and failures meet
 * in appendWarning, which expects its caller to hold the lock. snapshot hands out a copy of the
 * tallies.
 */
#include "backup/sweep_state.hpp"

#include <fmt/format.h>

#include "backup/pending_file.hpp"

namespace shelvora::backup {

sweepState::sweepState(const client::Client& api, const FileStore& store, Layout layout,
                       std::optional<Manifest> prev, std::string prevDir, bool full,
                       std::ostream* progress, ProgressFunc onProgress)
    : api_(api),
      store_(store),
      fs_(store.fileSystem()),
      layout_(std::move(layout)),
      prev_(std::move(prev)),
      prevDir_(std::move(prevDir)),
      full_(full),
      progress_(progress),
      onProgress_(std::move(onProgress)) {}

core::Status sweepState::storeRecord(const std::string& path, std::string_view bytes) {
    const std::string dir = parentDir(path);
    // The folder has to exist before the atomic write can put its temporary there.
    if (auto made = fs_.makeDirs(dir, kDirMode); !made)
        return made;
    // The file name is the rest of the path after the folder and its slash: for "a/b/7.json" the
    // folder has 3 characters, so substr(4) gives "7.json".
    if (auto written = platform::WriteFileAtomic(fs_, dir, path.substr(dir.size() + 1), bytes,
                                                 ".rec-", "", kFileMode);
        !written)
        return written;
    // Reached only after a successful write, so a failed one leaves no entry for a file that is
    // not there.
    recordJSONFile(layout_.relPath(path), hashBytes(bytes));
    return {};
}

void sweepState::recordJSONFile(const std::string& key, const Transfer& t) {
    {
        std::lock_guard lock(mu_);
        t_.files[key] = FileEntry{t.SHA256, t.Size, t.MD5};
    }
    // Outside the block above because report locks `mu_` itself, and a std::mutex locked twice by
    // one thread deadlocks.
    report(false, t.Size);
}

void sweepState::recordBinaryFile(const std::string& key, std::string_view countKey,
                                  const Transfer& t) {
    {
        std::lock_guard lock(mu_);
        // A key recorded twice keeps one entry, the later one, while the counters below go up both
        // times.
        t_.files[key] = FileEntry{t.SHA256, t.Size, t.MD5};
        ++t_.counts[std::string(countKey)];
        ++(t.Reused ? t_.reused : t_.downloaded);
        t_.clonedBytes += t.ClonedBytes;
    }
    report(true, t.Size);
}

void sweepState::report(bool file, std::int64_t bytes) {
    if (!onProgress_)
        return;
    Progress now;
    {
        std::lock_guard lock(mu_);
        ++(file ? done_.Files : done_.Records);
        done_.Bytes += bytes;
        now = done_;
    }
    // The observer gets a copy made under the lock, so a slow one does not hold up the other
    // workers.
    onProgress_(now);
}

void sweepState::count(std::string_view countKey) {
    std::lock_guard lock(mu_);
    ++t_.counts[std::string(countKey)];
}

void sweepState::addWarning(std::string_view resource, std::string_view id,
                            std::string_view message) {
    std::lock_guard lock(mu_);
    appendWarning(resource, id, message);
}

void sweepState::recordFailure(std::int64_t id, const core::Error& err) {
    // One lock spans the counter and the warning, so a snapshot never shows one without the other.
    std::lock_guard lock(mu_);
    ++t_.recordFailures;
    appendWarning("publication", std::to_string(id), err.text());
}

void sweepState::appendWarning(std::string_view resource, std::string_view id,
                               std::string_view message) {
    t_.warnings.push_back({std::string(resource), std::string(id), std::string(message)});
    // Written under the lock, so lines of different workers never interleave.
    if (progress_ != nullptr)
        *progress_ << fmt::format("warning: {} {}: {}\n", resource, id, message) << std::flush;
}

sweepState::tallies sweepState::snapshot() const {
    std::lock_guard lock(mu_);
    return t_;
}

}  // namespace shelvora::backup
