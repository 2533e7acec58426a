#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/env.hpp"
#include "core/result.hpp"
#include "platform/file_system.hpp"

namespace shelvora::config {

// The only format version this build reads and writes.
inline constexpr int kCurrentVersion = 1;

// One named context: a tenant host plus per-context defaults.
struct Context {
    std::string Host;
    std::string Output;      // "table" or "json"; empty keeps the global default
    std::string AuthMethod;  // "oauth" or "basic"; empty when not logged in
    bool operator==(const Context&) const = default;
};

// The content of config.yaml.
struct Config {
    int Version = kCurrentVersion;
    std::string CurrentContext;
    std::map<std::string, Context> Contexts;  // byte-ordered names
    std::optional<bool> Telemetry;            // absent: the user never chose
    bool operator==(const Config&) const = default;
};

// What one run works with, after environment and flags were laid over the file.
struct Resolved {
    std::string ContextName;
    std::string Host;
    std::string Output;  // never empty
    std::string AuthMethod;
};

// A flag's value and whether the user gave it on the command line.
struct FlagSetting {
    std::string value;
    bool changed = false;
};
// Looks a flag up by name in the running command's complete flag set; nullopt when the
// command has no such flag.
using FlagLookup = std::function<std::optional<FlagSetting>(std::string_view name)>;

struct BasicCredentials {
    std::string user;
    std::string password;
    bool present = false;
};
// SHELVORA_USERNAME and SHELVORA_PASSWORD, present only when both are non-empty.
BasicCredentials BasicFromEnv(const core::Env& env);

// The configuration file. Every operation reads the file afresh and every change rewrites it
// whole, so a Store holds no state of its own.
class Store {
  public:
    explicit Store(const core::Env& env, platform::FileSystem& fs = platform::RealFileSystem());

    // The resolved configuration of this run: file < environment < flags.
    core::Result<Resolved> Load(const FlagLookup* flags) const;
    // The file's content, or the defaults when there is none. An old file without a version
    // is rewritten with the current one.
    core::Result<Config> loadFile() const;

    // Creates or updates a context; an empty output keeps the stored one. The first context
    // ever set becomes current.
    core::Status SetContext(std::string_view name, std::string_view host,
                            std::string_view output) const;
    core::Status UseContext(std::string_view name) const;
    struct ContextList {
        std::vector<std::string> names;  // byte order
        std::string current;
    };
    core::Result<ContextList> ListContexts() const;
    // Records how credentials were stored; an empty method clears it.
    core::Status SetAuthMethod(std::string_view name, std::string_view method) const;
    core::Status SetTelemetry(bool enabled) const;

    core::Result<std::string> NoticeMarkerPath() const;
    core::Result<std::string> configPath() const;
    // Replaces the file atomically with owner-only permissions.
    core::Status writeConfig(const Config& cfg) const;

  private:
    core::Result<std::string> configDir() const;
    // Reads the file, applies `change` and writes the result back; nothing is written when
    // reading or the change fails.
    core::Status update(const std::function<core::Status(Config&)>& change) const;

    const core::Env& env_;
    platform::FileSystem& fs_;
};

}  // namespace shelvora::config
