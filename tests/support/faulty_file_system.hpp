/*
 * Passes file operations to the real file system unless a test has armed an error for that step,
 * which is then returned until the test clears it. createTemp and openRead wrap the real file in a
 * File or Reader that refers back to this object and looks at its switches on each call, so an
 * error armed after a file was opened still takes effect. That reference also means the wrappers
 * must not outlive this object.
 */
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.hpp"

namespace shelvora::testing {

// The real file system with switches that make one chosen step fail with a given error, so
// tests can prove what a failure leaves behind on disk.
class FaultyFileSystem final : public platform::FileSystem {
  public:
    // Similar names cover different steps. failRead is for readFile, while failOpen and
    // failStreamRead are for openRead and for reads on the file it returned. failSync is for one
    // file, failSyncDir for a directory and failSyncFileSystem for the whole file system.
    std::optional<core::Error> failRead, failMakeDirs, failCreate, failWrite, failChmod, failClose,
        failRename, failSync, failOpen, failStreamRead, failList, failSyncDir, failSyncFileSystem;
    // When set, only renames onto a path for which it answers true fail (with failRename).
    std::function<bool(const std::string& to)> renameFilter;
    // The next `flakyOpens` opens of `flakyPath` read its first byte flipped, as a flaky disk
    // or cable would deliver it.
    std::string flakyPath;
    // Goes down by one with each flipped open. Set to 2, the first two opens deliver a wrong byte
    // and the third reads the true contents.
    int flakyOpens = 0;
    // Every temporary file created, in order.
    std::vector<std::string> tempPaths;

    core::Result<std::string> readFile(const std::string& path) override {
        if (failRead)
            return core::Fail(*failRead);
        return real().readFile(path);
    }
    core::Status makeDirs(const std::string& path, unsigned mode) override {
        if (failMakeDirs)
            return core::Fail(*failMakeDirs);
        return real().makeDirs(path, mode);
    }
    core::Result<std::unique_ptr<platform::WritableFile>> createTemp(
        const std::string& dir, std::string_view prefix, std::string_view suffix) override {
        if (failCreate)
            return core::Fail(*failCreate);
        auto file = real().createTemp(dir, prefix, suffix);
        if (!file)
            return file;
        // Recorded only after the real create succeeded, so each entry is a file that did exist
        // and a test can check whether it was cleaned up.
        tempPaths.push_back((*file)->path());
        return std::make_unique<File>(*this, std::move(*file));
    }
    core::Status rename(const std::string& from, const std::string& to) override {
        // A filter without failRename does nothing. With both set, renames to other paths go
        // through, so a test can let one rename succeed and fail another.
        if (failRename && (!renameFilter || renameFilter(to)))
            return core::Fail(*failRename);
        return real().rename(from, to);
    }
    // Removal has no switch, so cleanup after an injected failure still reaches the disk.
    core::Status remove(const std::string& path) override { return real().remove(path); }
    core::Status removeDir(const std::string& path) override { return real().removeDir(path); }
    core::Result<std::unique_ptr<platform::ReadableFile>> openRead(
        const std::string& path) override {
        if (failOpen)
            return core::Fail(*failOpen);
        auto file = real().openRead(path);
        if (!file)
            return file;
        // The path is compared first so that opens of other files don't use up the count. An open
        // that failed above doesn't use it up either.
        bool flip = path == flakyPath && takeFlakyOpen();
        return std::make_unique<Reader>(*this, std::move(*file), flip);
    }
    // Verify opens files from several threads. The lock is not a member, so tests can still
    // reset a fixture by assigning a fresh one.
    bool takeFlakyOpen() {
        static std::mutex mu;
        std::lock_guard lock(mu);
        // The check and the decrement share one lock: with the count at 1, two threads opening at
        // once get exactly one flipped reader.
        if (flakyOpens == 0)
            return false;
        --flakyOpens;
        return true;
    }
    core::Result<std::vector<platform::DirEntry>> listDir(const std::string& path) override {
        if (failList)
            return core::Fail(*failList);
        return real().listDir(path);
    }
    core::Status syncDir(const std::string& path) override {
        if (failSyncDir)
            return core::Fail(*failSyncDir);
        return real().syncDir(path);
    }
    core::Status syncFileSystem(const std::string& path) override {
        if (failSyncFileSystem)
            return core::Fail(*failSyncFileSystem);
        return real().syncFileSystem(path);
    }

  private:
    class File final : public platform::WritableFile {
      public:
        File(FaultyFileSystem& owner, std::unique_ptr<platform::WritableFile> inner)
            : owner_(owner), inner_(std::move(inner)) {}
        const std::string& path() const override { return inner_->path(); }
        core::Status write(std::string_view data) override {
            // Half is rounded down, so 5 bytes leave 2 on disk and a single byte leaves none. The
            // result of the real write is dropped because the caller must see the armed error.
            if (owner_.failWrite) {
                // A partial write, as a full disk would leave it.
                (void)inner_->write(data.substr(0, data.size() / 2));
                return core::Fail(*owner_.failWrite);
            }
            return inner_->write(data);
        }
        // Cloning ignores failWrite, so a caller that clones instead of writing doesn't meet that
        // error.
        core::Result<bool> cloneFrom(const std::string& source) override {
            return inner_->cloneFrom(source);
        }
        core::Status chmod(unsigned mode) override {
            if (owner_.failChmod)
                return core::Fail(*owner_.failChmod);
            return inner_->chmod(mode);
        }
        core::Status sync() override {
            if (owner_.failSync)
                return core::Fail(*owner_.failSync);
            return inner_->sync();
        }
        core::Status close() override {
            // The real file is closed first, so the injected error doesn't also leave it open.
            if (owner_.failClose) {
                (void)inner_->close();
                return core::Fail(*owner_.failClose);
            }
            return inner_->close();
        }

      private:
        // Assigning a fresh FaultyFileSystem over the old one keeps its address, so files that are
        // already open see the reset switches.
        FaultyFileSystem& owner_;
        std::unique_ptr<platform::WritableFile> inner_;
    };

    class Reader final : public platform::ReadableFile {
      public:
        Reader(FaultyFileSystem& owner, std::unique_ptr<platform::ReadableFile> inner, bool flip)
            : owner_(owner), inner_(std::move(inner)), flip_(flip) {}
        const std::string& path() const override { return inner_->path(); }
        core::Result<std::size_t> read(char* buffer, std::size_t capacity) override {
            if (owner_.failStreamRead)
                return core::Fail(*owner_.failStreamRead);
            auto got = inner_->read(buffer, capacity);
            // Flipping the lowest bit turns 'a' (0x61) into '`' (0x60) and leaves the length
            // alone, so only a check of the contents can notice. A failed or empty read keeps the
            // flip pending for the next one.
            if (got && *got > 0 && flip_) {
                buffer[0] = static_cast<char>(buffer[0] ^ 1);
                flip_ = false;
            }
            return got;
        }
        core::Result<std::uint64_t> size() override { return inner_->size(); }
        // Rewinding doesn't bring the flip back: a second pass over the same open file reads the
        // true first byte.
        core::Status rewind() override { return inner_->rewind(); }

      private:
        FaultyFileSystem& owner_;
        std::unique_ptr<platform::ReadableFile> inner_;
        bool flip_;
    };

    static platform::FileSystem& real() { return platform::RealFileSystem(); }
};

}  // namespace shelvora::testing
