/*
 * Decides which context a login belongs to. The file's current context and its host are loaded and
 * weighed against the two flags, and a login without any resulting name is refused.
 */
#include "cmd/login.hpp"
#include "cmd/usage.hpp"

namespace shelvora::cmd {

std::string deriveContextName(std::string_view host) {
    if (auto scheme = host.find("://"); scheme != std::string_view::npos)
        host.remove_prefix(scheme + 3);
    // Matters for hosts without a dot: "localhost/" becomes "localhost".
    if (host.ends_with('/'))
        host.remove_suffix(1);
    // A text that begins with a dot has no first label and is kept whole.
    if (auto dot = host.find('.'); dot != std::string_view::npos && dot > 0)
        host = host.substr(0, dot);
    return std::string(host);
}

std::string chooseContextName(std::string_view contextFlag, std::string_view hostFlag,
                              std::string_view currentName, std::string_view currentHost) {
    if (!contextFlag.empty())
        return std::string(contextFlag);
    if (!currentName.empty() &&
        (hostFlag.empty() || deriveContextName(hostFlag) == deriveContextName(currentHost)))
        return std::string(currentName);
    // Empty when --host is empty too, which resolveLoginContext turns into the usage error.
    return deriveContextName(hostFlag);
}

core::Result<std::string> resolveLoginContext(const Factory& factory, std::string_view contextFlag,
                                              std::string_view hostFlag) {
    auto file = factory.configStore().loadFile();
    if (!file)
        return core::Fail(file.error());
    std::string currentHost;
    if (auto it = file->Contexts.find(file->CurrentContext); it != file->Contexts.end())
        currentHost = it->second.Host;
    std::string name = chooseContextName(contextFlag, hostFlag, file->CurrentContext, currentHost);
    if (name.empty())
        return core::Fail(usageErr("no current context; pass --host or --context"));
    return name;
}

}  // namespace shelvora::cmd
