#include "tenantsim/read_cache.hpp"

namespace shelvora::tenantsim {

SharedText TextCache::find(const void* record, uint64_t generation, int64_t period) const {
    std::lock_guard lock(mu_);
    if (generation != generation_ || period != period_)
        return nullptr;
    auto it = texts_.find(record);
    return it == texts_.end() ? nullptr : it->second;
}

SharedText TextCache::store(const void* record, uint64_t generation, int64_t period,
                            SharedText text) const {
    std::lock_guard lock(mu_);
    if (generation != generation_ || period > period_) {
        texts_.clear();
        generation_ = generation;
        period_ = period;
    }
    // A request still signing with an older period answers its own text without evicting
    // the newer ones.
    if (period != period_)
        return text;
    // When two readers rendered the same record at once, both answer the text stored first.
    return texts_.try_emplace(record, std::move(text)).first->second;
}

}  // namespace shelvora::tenantsim
