/*
 * Keeps the CLI's settings in one YAML file below the user's configuration directory. Reading goes
 * through loadFile, and the setters pass a small change function to update, which loads the file,
 * applies the change in memory and writes everything back. Loading can itself write, because a
 * file with an older version number is upgraded on the spot. Nothing is cached between calls, so
 * each one sees what the file holds at that moment.
 */
#include "config/config.hpp"
#include "config/yaml_codec.hpp"
#include "core/text.hpp"
#include "platform/config_dir.hpp"
#include "platform/os_error.hpp"

namespace shelvora::config {

namespace {

// A directory needs the execute bit to be entered, hence 0700 here and 0600 for the file.
constexpr unsigned ownerOnlyDir = 0700;
constexpr unsigned ownerOnlyFile = 0600;
constexpr std::string_view configFileName = "config.yaml";

// Returns a bare Error rather than a failed result, so that UseContext can add a hint to its text
// while SetAuthMethod passes it on unchanged.
core::Error unknownContext(std::string_view name) {
    return core::Error("context " + core::Quote(name) + " does not exist");
}

}  // namespace

// Only references are kept, so both arguments must outlive the Store.
Store::Store(const core::Env& env, platform::FileSystem& fs) : env_(env), fs_(fs) {}

core::Result<std::string> Store::configDir() const {
    auto base = platform::UserConfigDir(env_);
    if (!base)
        return base;
    return platform::JoinPath(*base, "shelvora");
}

core::Result<std::string> Store::configPath() const {
    auto dir = configDir();
    if (!dir)
        return dir;
    return platform::JoinPath(*dir, configFileName);
}

// Only builds the path, next to the configuration file; nothing is created or checked.
core::Result<std::string> Store::NoticeMarkerPath() const {
    auto dir = configDir();
    if (!dir)
        return dir;
    return platform::JoinPath(*dir, "telemetry-notice");
}

core::Result<Config> Store::loadFile() const {
    auto path = configPath();
    if (!path)
        return core::Fail(path.error());
    auto text = fs_.readFile(*path);
    if (!text) {
        // A missing file is a normal first run. Other read errors must not be treated that way, or
        // update would replace an existing file with the defaults.
        if (platform::IsNotExist(text.error()))
            return Config{};
        return core::Fail(text.error());
    }
    auto cfg = decodeConfig(*text);
    if (!cfg)
        return core::Fail(core::Wrap("parse " + *path, cfg.error()));
    // Decoding ignores unknown keys, so rewriting a newer file would silently drop settings this
    // build does not know.
    if (cfg->Version > kCurrentVersion) {
        return core::Fail("config " + *path + " was written by a newer shelvora (version " +
                          std::to_string(cfg->Version) + " > " + std::to_string(kCurrentVersion) +
                          "); upgrade the CLI");
    }
    // A file without a version decodes as 0 and lands here, as does an empty one. If the upgrade
    // cannot be written, the load fails too.
    if (cfg->Version < kCurrentVersion) {
        cfg->Version = kCurrentVersion;
        if (auto written = writeConfig(*cfg); !written)
            return core::Fail(written.error());
    }
    return cfg;
}

core::Status Store::writeConfig(const Config& cfg) const {
    auto dir = configDir();
    if (!dir)
        return core::Fail(dir.error());
    // On a first run the directory does not exist yet, and the atomic write below needs it.
    if (auto made = fs_.makeDirs(*dir, ownerOnlyDir); !made)
        return made;
    return platform::WriteFileAtomic(fs_, *dir, configFileName, encodeConfig(cfg), "config-",
                                     ".yaml.tmp", ownerOnlyFile);
}

core::Status Store::update(const std::function<core::Status(Config&)>& change) const {
    auto cfg = loadFile();
    if (!cfg)
        return core::Fail(cfg.error());
    // The change touches only the copy in memory, so when it fails its partial effects are never
    // written.
    if (auto changed = change(*cfg); !changed)
        return changed;
    return writeConfig(*cfg);
}

core::Status Store::SetContext(std::string_view name, std::string_view host,
                               std::string_view output) const {
    return update([&](Config& cfg) -> core::Status {
        std::string key(name);
        // Must be read before the operator[] below, which inserts a missing name. In an empty
        // configuration, setting "a" gives existed false and size 1, so "a" becomes current;
        // setting "b" then gives size 2 and "a" stays.
        bool existed = cfg.Contexts.contains(key);
        Context& ctx = cfg.Contexts[key];
        ctx.Host = host;
        if (!output.empty())
            ctx.Output = output;
        // Only the very first context becomes current by itself; later ones never take over,
        // not even when no context is current.
        if (cfg.CurrentContext.empty() && !existed && cfg.Contexts.size() == 1)
            cfg.CurrentContext = key;
        return {};
    });
}

core::Status Store::UseContext(std::string_view name) const {
    return update([&](Config& cfg) -> core::Status {
        std::string key(name);
        // Checked before the assignment, so this method never makes an unknown name current.
        if (!cfg.Contexts.contains(key)) {
            return core::Fail(unknownContext(name).text() + "; run `shelvora context set " + key +
                              " --host <host>`");
        }
        cfg.CurrentContext = key;
        return {};
    });
}

core::Result<Store::ContextList> Store::ListContexts() const {
    auto cfg = loadFile();
    if (!cfg)
        return core::Fail(cfg.error());
    // The current name is copied as stored, without checking that it is among the listed contexts.
    ContextList list;
    list.current = cfg->CurrentContext;
    for (const auto& entry : cfg->Contexts)
        list.names.push_back(entry.first);
    return list;
}

core::Status Store::SetAuthMethod(std::string_view name, std::string_view method) const {
    return update([&](Config& cfg) -> core::Status {
        // Uses find because operator[] would create a context without a host for a mistyped name.
        auto it = cfg.Contexts.find(std::string(name));
        if (it == cfg.Contexts.end())
            return core::Fail(unknownContext(name));
        it->second.AuthMethod = method;
        return {};
    });
}

core::Status Store::SetTelemetry(bool enabled) const {
    return update([&](Config& cfg) -> core::Status {
        cfg.Telemetry = enabled;
        return {};
    });
}

BasicCredentials BasicFromEnv(const core::Env& env) {
    std::string user = env.value("SHELVORA_USERNAME");
    std::string password = env.value("SHELVORA_PASSWORD");
    // Half a pair is dropped entirely: with only the user name set, the caller gets two empty
    // strings and present false.
    if (user.empty() || password.empty())
        return {};
    return {std::move(user), std::move(password), true};
}

}  // namespace shelvora::config
