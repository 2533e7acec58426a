#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.hpp"

namespace shelvora::testing {

// The real file system with switches that make one chosen step fail with a given error, so
// tests can prove what a failure leaves behind on disk.
class FaultyFileSystem final : public platform::FileSystem {
  public:
    std::optional<core::Error> failRead, failMakeDirs, failCreate, failWrite, failChmod, failClose,
        failRename;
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
        tempPaths.push_back((*file)->path());
        return std::make_unique<File>(*this, std::move(*file));
    }
    core::Status rename(const std::string& from, const std::string& to) override {
        if (failRename)
            return core::Fail(*failRename);
        return real().rename(from, to);
    }
    core::Status remove(const std::string& path) override { return real().remove(path); }

  private:
    class File final : public platform::WritableFile {
      public:
        File(FaultyFileSystem& owner, std::unique_ptr<platform::WritableFile> inner)
            : owner_(owner), inner_(std::move(inner)) {}
        const std::string& path() const override { return inner_->path(); }
        core::Status write(std::string_view data) override {
            if (owner_.failWrite) {
                // A partial write, as a full disk would leave it.
                (void)inner_->write(data.substr(0, data.size() / 2));
                return core::Fail(*owner_.failWrite);
            }
            return inner_->write(data);
        }
        core::Status chmod(unsigned mode) override {
            if (owner_.failChmod)
                return core::Fail(*owner_.failChmod);
            return inner_->chmod(mode);
        }
        core::Status close() override {
            if (owner_.failClose) {
                (void)inner_->close();
                return core::Fail(*owner_.failClose);
            }
            return inner_->close();
        }

      private:
        FaultyFileSystem& owner_;
        std::unique_ptr<platform::WritableFile> inner_;
    };

    static platform::FileSystem& real() { return platform::RealFileSystem(); }
};

}  // namespace shelvora::testing
