#include "config/config.hpp"

namespace shelvora::config {

namespace {

// One key's value as the layers are laid over each other; nullopt until a layer supplies it.
using Layered = std::optional<std::string>;

void layerNonEmpty(Layered& slot, const std::string& value) {
    if (!value.empty())
        slot = value;
}

// An explicitly given flag always wins, even when empty; a flag left at its default only
// fills a key that nothing before it supplied.
void layerFlag(Layered& slot, const FlagLookup* flags, std::string_view name) {
    if (flags == nullptr || !*flags)
        return;
    std::optional<FlagSetting> flag = (*flags)(name);
    if (!flag)
        return;
    if (flag->changed || !slot)
        slot = flag->value;
}

}  // namespace

core::Result<Resolved> Store::Load(const FlagLookup* flags) const {
    auto cfg = loadFile();
    if (!cfg)
        return core::Fail(cfg.error());

    Resolved resolved;
    resolved.ContextName = cfg->CurrentContext;
    Layered host;
    Layered output;
    if (auto it = cfg->Contexts.find(cfg->CurrentContext); it != cfg->Contexts.end()) {
        layerNonEmpty(host, it->second.Host);
        layerNonEmpty(output, it->second.Output);
        resolved.AuthMethod = it->second.AuthMethod;
    }
    layerNonEmpty(host, env_.value("SHELVORA_HOST"));
    layerNonEmpty(output, env_.value("SHELVORA_OUTPUT"));
    layerFlag(host, flags, "host");
    layerFlag(output, flags, "output");

    resolved.Host = host.value_or("");
    resolved.Output = output.value_or("");
    if (resolved.Output.empty())
        resolved.Output = "table";
    return resolved;
}

}  // namespace shelvora::config
