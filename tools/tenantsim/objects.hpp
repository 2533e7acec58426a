#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tenantsim/common.hpp"

namespace shelvora::tenantsim {

struct StoredObject {
    std::shared_ptr<const std::string> bytes;
    std::string contentType;
    std::string filename;
    std::string md5;
    std::string createdAt;
};

// The object storage behind presigned URLs. Uploads land under "cache/<id>"; attaching a file
// to a record moves it under "store/<id>". It has its own mutex and never calls back into the
// catalogue state, so the state lock may be held while calling it, never the other way round.
class ObjectStore {
  public:
    explicit ObjectStore(std::size_t maxUploadBytes);

    std::size_t maxUploadBytes() const { return maxUploadBytes_; }
    void put(const std::string& key, StoredObject object);
    std::optional<StoredObject> get(const std::string& key) const;
    // Moves "cache/<id>" to "store/<id>" and returns the new key; nothing when no such upload.
    std::optional<std::string> promote(const std::string& cacheId);
    void erase(const std::string& key);
    void clear();
    Json describe() const;

    // Signing of upload policies and download URLs with a secret made at start.
    std::string sign(std::string_view data) const { return HmacSha256(secret_, data); }

  private:
    const std::size_t maxUploadBytes_;
    const std::string secret_;
    mutable std::mutex mu_;
    std::map<std::string, StoredObject> objects_;
};

}  // namespace shelvora::tenantsim
