/*
 * Keeps uploaded files in memory, in one map from key to object. An upload is put under a cache
 * key, promoted to a store key when attached, and erased with its record. Every method that
 * touches the map holds the mutex throughout.
 */
#include "tenantsim/objects.hpp"

namespace shelvora::tenantsim {

ObjectStore::ObjectStore(std::size_t maxUploadBytes)
    : maxUploadBytes_(maxUploadBytes), secret_(RandomBytes(32)) {}

void ObjectStore::put(const std::string& key, StoredObject object) {
    std::lock_guard lock(mu_);
    objects_[key] = std::move(object);
}

// The copy shares its bytes, so a reader can go on using them after an erase.
std::optional<StoredObject> ObjectStore::get(const std::string& key) const {
    std::lock_guard lock(mu_);
    auto it = objects_.find(key);
    if (it == objects_.end())
        return std::nullopt;
    return it->second;
}

std::optional<std::string> ObjectStore::promote(const std::string& cacheId) {
    // One lock covers lookup and move, so of two calls with the same id the second finds nothing.
    std::lock_guard lock(mu_);
    auto it = objects_.find("cache/" + cacheId);
    if (it == objects_.end())
        return std::nullopt;
    std::string key = "store/" + NewUuid();
    objects_[key] = std::move(it->second);
    objects_.erase(it);
    return key;
}

void ObjectStore::erase(const std::string& key) {
    std::lock_guard lock(mu_);
    objects_.erase(key);
}

void ObjectStore::clear() {
    std::lock_guard lock(mu_);
    objects_.clear();
}

Json ObjectStore::describe() const {
    std::lock_guard lock(mu_);
    Json out = Json::array();
    for (const auto& [key, o] : objects_)
        out.push_back({{"key", key},
                       {"size", o.bytes->size()},
                       {"content_type", o.contentType},
                       {"filename", o.filename},
                       {"md5", o.md5},
                       {"created_at", o.createdAt}});
    return out;
}

}  // namespace shelvora::tenantsim
