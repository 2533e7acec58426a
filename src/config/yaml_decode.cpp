/*
 * Turns YAML text into a Config by walking the node tree that yaml-cpp builds. decodeConfig parses
 * the text, decodeRoot picks a reader for each known top-level key, and the contexts are read one
 * level further down. The readers fill an output argument and return a status, and the first
 * failure ends the decoding. A null value counts as not set at every level. Exceptions are turned
 * into error results in decodeConfig.
 */
#include <yaml-cpp/yaml.h>

#include "config/yaml_codec.hpp"
#include "core/text.hpp"

namespace shelvora::config {

namespace {

// Reports a problem at the place in the document where it is, the way YAML tools do.
core::Error errorAt(const YAML::Mark& mark, std::string_view what) {
    // A null mark carries no position, so the message stands alone.
    if (mark.is_null())
        return core::Error(std::string(what));
    return core::Error("line " + std::to_string(mark.line + 1) + ", column " +
                       std::to_string(mark.column + 1) + ": " + std::string(what));
}

core::Status readText(const YAML::Node& node, std::string_view key, std::string& out) {
    if (node.IsNull()) {
        out.clear();
        return {};
    }
    if (!node.IsScalar())
        return core::Fail(errorAt(node.Mark(), std::string(key) + " must be text"));
    // Scalar gives the text as written, without type conversion, so an unquoted 123 or true is
    // accepted as text.
    out = node.Scalar();
    return {};
}

core::Status readVersion(const YAML::Node& node, int& out) {
    if (node.IsNull()) {
        out = 0;
        return {};
    }
    // decode returns false instead of throwing, so a value such as 1.5 gets an error with its
    // position.
    if (!node.IsScalar() || !YAML::convert<int>::decode(node, out))
        return core::Fail(errorAt(node.Mark(), "version must be an integer"));
    return {};
}

core::Status readTelemetry(const YAML::Node& node, std::optional<bool>& out) {
    if (node.IsNull()) {
        out.reset();
        return {};
    }
    // Decoded into a local first, so out changes only on success. yaml-cpp also accepts forms such
    // as yes and off.
    bool value = false;
    if (!node.IsScalar() || !YAML::convert<bool>::decode(node, value))
        return core::Fail(errorAt(node.Mark(), "telemetry must be true or false"));
    out = value;
    return {};
}

core::Status readContext(const YAML::Node& node, const std::string& name, Context& out) {
    // If a name occurs twice, the caller passes the entry already filled; the reset keeps fields
    // of the two from mixing.
    out = Context{};
    if (node.IsNull())
        return {};
    if (!node.IsMap())
        return core::Fail(
            errorAt(node.Mark(), "context " + core::Quote(name) + " must be a mapping"));
    for (const auto& entry : node) {
        const std::string& key = entry.first.Scalar();
        // Starts out as success, so an unknown key falls through the chain and is skipped.
        core::Status read;
        if (key == "host")
            read = readText(entry.second, key, out.Host);
        else if (key == "output")
            read = readText(entry.second, key, out.Output);
        else if (key == "auth-method")
            read = readText(entry.second, key, out.AuthMethod);
        if (!read)
            return read;
    }
    return {};
}

core::Status readContexts(const YAML::Node& node, std::map<std::string, Context>& out) {
    out.clear();
    if (node.IsNull())
        return {};
    if (!node.IsMap())
        return core::Fail(errorAt(node.Mark(), "contexts must be a mapping"));
    for (const auto& entry : node) {
        // A null key is let through and becomes the empty name below; a list or mapping as a name
        // is an error.
        if (!entry.first.IsScalar() && !entry.first.IsNull())
            return core::Fail(errorAt(entry.first.Mark(), "context names must be text"));
        std::string name = entry.first.IsNull() ? "" : entry.first.Scalar();
        if (auto read = readContext(entry.second, name, out[name]); !read)
            return read;
    }
    return {};
}

core::Result<Config> decodeRoot(const YAML::Node& root) {
    Config cfg;
    cfg.Version = 0;  // a file without a version predates versioning
    // An empty document is null, so it yields the defaults with version 0, which loadFile then
    // upgrades.
    if (root.IsNull())
        return cfg;
    if (!root.IsMap())
        return core::Fail(errorAt(root.Mark(), "the configuration must be a mapping"));
    for (const auto& entry : root) {
        // Unlike a context name, a key here that is not a scalar is skipped like other unknown
        // keys.
        if (!entry.first.IsScalar())
            continue;
        const std::string& key = entry.first.Scalar();
        core::Status read;
        if (key == "version")
            read = readVersion(entry.second, cfg.Version);
        else if (key == "current-context")
            read = readText(entry.second, key, cfg.CurrentContext);
        else if (key == "contexts")
            read = readContexts(entry.second, cfg.Contexts);
        else if (key == "telemetry")
            read = readTelemetry(entry.second, cfg.Telemetry);
        if (!read)
            return core::Fail(read.error());
    }
    return cfg;
}

}  // namespace

core::Result<Config> decodeConfig(std::string_view text) {
    try {
        return decodeRoot(YAML::Load(std::string(text)));
    } catch (const YAML::Exception& e) {
        // Uses msg rather than what(), which already includes the position that errorAt adds. This
        // handler must stay ahead of the next one, since YAML::Exception derives from
        // std::exception.
        return core::Fail(errorAt(e.mark, e.msg));
    } catch (const std::exception& e) {
        return core::Fail(e.what());
    }
}

}  // namespace shelvora::config
