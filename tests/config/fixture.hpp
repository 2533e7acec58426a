#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "config/config.hpp"
#include "core/env.hpp"
#include "support/faulty_file_system.hpp"

namespace shelvora::config {

// A throw-away configuration home with a Store reading it through a file system whose steps
// a test can make fail.
class ConfigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device rd;
        root_ = std::filesystem::temp_directory_path() /
                ("shelvora-config-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(root_);
        env_.set("XDG_CONFIG_HOME", (root_ / "xdg").string());
        env_.set("HOME", (root_ / "home").string());
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(root_, ignored);
    }

    Store store() const { return Store(env_, fs_); }
    std::filesystem::path dir() const { return root_ / "xdg" / "shelvora"; }
    std::filesystem::path file() const { return dir() / "config.yaml"; }

    void writeFile(const std::string& text) {
        std::filesystem::create_directories(dir());
        std::ofstream(file(), std::ios::binary) << text;
    }
    std::string readFile() const {
        std::ifstream in(file(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::vector<std::string> leftoverTemps() const {
        std::vector<std::string> found;
        if (!std::filesystem::exists(dir()))
            return found;
        for (const auto& entry : std::filesystem::directory_iterator(dir())) {
            std::string name = entry.path().filename().string();
            if (name.starts_with("config-") && name.ends_with(".yaml.tmp"))
                found.push_back(name);
        }
        return found;
    }

    std::filesystem::path root_;
    core::MapEnv env_;
    mutable testing::FaultyFileSystem fs_;
};

}  // namespace shelvora::config
