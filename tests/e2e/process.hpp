#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace shelvora::testing {

struct ProcessResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A program running as a separate process with exactly the given environment. Standard input
// and error are pipes; standard output is a pipe, or a terminal of the given width when
// terminalColumns is above 0 (without output processing, so the bytes arrive as written).
// With terminalInput all three streams are that terminal, as in an interactive session: what
// is written to standard input is typed, and both outputs (with the terminal's echo) arrive as
// standard output. With terminalError it is standard error that is the terminal, and standard
// output a pipe (output redirected while a person watches). Killed and reaped on destruction if
// still running.
class ChildProcess {
  public:
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env, int terminalColumns = 0,
                 bool terminalInput = false, bool terminalError = false);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    void writeStdin(std::string_view text);
    void closeStdin();
    void signal(int sig) const;
    // Collects output until standardOutputSoFar satisfies the test or the output ends; says
    // whether it was satisfied.
    bool readUntil(const std::function<bool(const std::string& standardOutputSoFar)>& done);
    // Collects the rest of both outputs and waits for the exit.
    ProcessResult finish();

  private:
    // One read from whichever output is ready; false once both have ended.
    bool readSome();

    pid_t pid_ = -1;
    int in_ = -1;
    int fds_[2] = {-1, -1};
    ProcessResult result_;
};

// Runs a program to its end with the given standard input, collecting both output streams.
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
