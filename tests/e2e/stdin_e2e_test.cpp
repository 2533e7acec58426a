#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "process.hpp"

namespace shelvora::testing {
namespace {

using namespace std::chrono_literals;

// No request is ever sent: every case fails or ends while the body is still being read.
std::map<std::string, std::string> catalogueEnv(const TempHome& home) {
    auto env = home.env();
    env.insert({{"SHELVORA_HOST", "http://127.0.0.1:9/api/v3"},
                {"SHELVORA_TOKEN", "tok"},
                {"DO_NOT_TRACK", "1"}});
    return env;
}

// Runs the CLI through the shell with `redirections` applied to it, killed after 20 s so
// that a hang fails the test instead of stalling the suite.
ProcessResult shelvoraWith(const TempHome& home, const std::string& args,
                           const std::string& redirections) {
    return RunProcess("/usr/bin/timeout",
                      {"-s", "KILL", "20", "/bin/sh", "-c",
                       "exec \"$0\" " + args + " " + redirections, ShelvoraBinary()},
                      catalogueEnv(home));
}

TEST(StdinE2E, UnreadableBodySourcesAreErrorsNotAborts) {
    TempHome home;
    struct Case {
        std::string args, redirections;
        int exitCode;
        std::string err;
    };
    const Case cases[] = {
        {"publications create -f -", "< /", 1, "shelvora: read stdin: is a directory\n"},
        {"publications update 1 -f /proc/self/mem", "", 2,
         "shelvora: read -f \"/proc/self/mem\": read /proc/self/mem: input/output error\n"},
        // Standard input closed by the caller reads as empty, and nothing waits on it.
        {"publications create -f -", "<&-", 2,
         "shelvora: parse input JSON: unexpected end of JSON input\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args + " " + c.redirections);
        auto result = shelvoraWith(home, c.args, c.redirections);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
    }
}

// Whether the process has installed its own handlers for SIGINT and SIGTERM yet.
bool catchesInterrupts(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigCgt:", 0) == 0) {
            auto mask = std::stoull(line.substr(7), nullptr, 16);
            auto bit = [](int sig) { return 1ull << (sig - 1); };
            return (mask & bit(SIGINT)) && (mask & bit(SIGTERM));
        }
    }
    return false;
}

// Whether the process ended within `limit`; it stays waitable for ChildProcess::finish.
bool exitsWithin(pid_t pid, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid)
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(StdinE2E, WaitingForStandardInputEndsOnInterruptAndTermination) {
    TempHome home;
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        // The producer holds standard input open and sends nothing.
        ChildProcess child(ShelvoraBinary(), {"publications", "create", "-f", "-"},
                           catalogueEnv(home));
        for (int i = 0; i < 500 && !catchesInterrupts(child.pid()); ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(catchesInterrupts(child.pid()));
        std::this_thread::sleep_for(200ms);  // into the read
        child.signal(sig);
        bool ended = exitsWithin(child.pid(), 10s);
        EXPECT_TRUE(ended) << "still waiting for standard input";
        if (!ended)
            child.signal(SIGKILL);
        auto result = child.finish();
        EXPECT_EQ(result.exitCode, ended ? 1 : 128 + SIGKILL);
        EXPECT_EQ(result.err, ended ? "shelvora: read stdin: context canceled\n" : "");
    }
}

}  // namespace
}  // namespace shelvora::testing
