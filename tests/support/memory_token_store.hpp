/*
 * Keeps token records in a map under one mutex, behind the token store interface. Tests seed and
 * inspect it with put and get, which pass by the armed errors and the counters, so preparing a
 * fixture doesn't disturb what is measured.
 */
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "auth/token_store.hpp"

namespace shelvora::testsupport {

// A TokenStore in memory, for tests of anything that reads or writes credentials. A failure
// can be armed for each operation; it is returned until cleared.
class MemoryTokenStore final : public auth::TokenStore {
  public:
    core::Status Delete(std::string_view ctxName) const override {
        std::lock_guard lock(mu_);
        if (deleteError)
            return core::Fail(*deleteError);
        // Erasing a name that isn't stored still succeeds.
        records_.erase(std::string(ctxName));
        return {};
    }
    core::Result<auth::LoadedBlob> Load(std::string_view ctxName) const override {
        std::lock_guard lock(mu_);
        // Counted before the error check, so failed loads count too, whereas Save counts only what
        // it stored.
        ++loads_;
        if (loadError)
            return core::Fail(*loadError);
        auto it = records_.find(std::string(ctxName));
        // An unknown name is a success with an empty LoadedBlob, not an error.
        if (it == records_.end())
            return auth::LoadedBlob{};
        return auth::LoadedBlob{it->second, true};
    }
    core::Status Save(std::string_view ctxName, const auth::TokenBlob& blob) const override {
        std::lock_guard lock(mu_);
        if (saveError)
            return core::Fail(*saveError);
        records_[std::string(ctxName)] = blob;
        ++saves_;
        return {};
    }

    void put(const std::string& ctxName, auth::TokenBlob blob) {
        std::lock_guard lock(mu_);
        records_[ctxName] = std::move(blob);
    }
    std::optional<auth::TokenBlob> get(const std::string& ctxName) const {
        std::lock_guard lock(mu_);
        auto it = records_.find(ctxName);
        if (it == records_.end())
            return std::nullopt;
        return it->second;
    }
    int loads() const {
        std::lock_guard lock(mu_);
        return loads_;
    }
    int saves() const {
        std::lock_guard lock(mu_);
        return saves_;
    }

    // Set without taking mu_, so arm or clear these while no other thread uses the store.
    std::optional<core::Error> loadError;
    std::optional<core::Error> saveError;
    std::optional<core::Error> deleteError;

  private:
    // Mutable because the interface's operations are const, even those that change records.
    mutable std::mutex mu_;
    mutable std::map<std::string, auth::TokenBlob> records_;
    mutable int loads_ = 0;
    mutable int saves_ = 0;
};

}  // namespace shelvora::testsupport
