/*
 * Keeps discovered endpoints in one map that readers share and writers lock alone.
 */
#include "oauth/discovery_cache.hpp"

#include <map>
#include <mutex>
#include <shared_mutex>

namespace shelvora::oauth::detail {

namespace {

struct cache {
    std::shared_mutex mu;
    // The transparent comparison lets a string_view be looked up without building a string.
    std::map<std::string, Endpoints, std::less<>> byIssuer;
};

cache& theCache() {
    static cache instance;
    return instance;
}

}  // namespace

std::optional<Endpoints> cachedEndpoints(std::string_view issuer) {
    auto& c = theCache();
    std::shared_lock lock(c.mu);
    auto it = c.byIssuer.find(issuer);
    if (it == c.byIssuer.end())
        return std::nullopt;
    // Copied while the lock is held, so a later store or clear cannot affect the caller's value.
    return it->second;
}

void cacheEndpoints(const Endpoints& endpoints) {
    auto& c = theCache();
    std::unique_lock lock(c.mu);
    c.byIssuer.insert_or_assign(endpoints.Issuer, endpoints);
}

void clearDiscoveryCache() {
    auto& c = theCache();
    std::unique_lock lock(c.mu);
    c.byIssuer.clear();
}

}  // namespace shelvora::oauth::detail
