#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace shelvora::testing {

struct ProcessResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a program as a separate process with exactly the given environment and standard input,
// collecting both output streams.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env,
                         const std::string& stdinText = "");

// The built CLI.
std::string ShelvoraBinary();

// A throw-away HOME with its configuration folder, removed on destruction.
class TempHome {
  public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path configFile() const { return path_ / ".config/shelvora/config.yaml"; }
    // A minimal environment: PATH, HOME and XDG_CONFIG_HOME inside this home.
    std::map<std::string, std::string> env() const;

  private:
    std::filesystem::path path_;
};

}  // namespace shelvora::testing
