#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace shelvora::tenantsim {

// Serialised JSON shared between concurrent answers without copying it.
using SharedText = std::shared_ptr<const std::string>;

// What read requests can reuse between writes. Everything here is keyed by the tenant's write
// generation (see Tenant::touch): a write moves the generation on, and the first read after it
// rebuilds what it needs. Each cache has a mutex of its own and takes no other lock while
// holding it; results are handed out as shared pointers, so a later rebuild never pulls
// anything from under a reader.

// Serialised records by record address, for one generation and one download-URL signing
// period (the request's, whether or not the texts carry URLs).
class TextCache {
  public:
    // The cached text of `record`, or the one `make()` returns, kept for later readers.
    template <class Make>
    SharedText get(const void* record, uint64_t generation, int64_t period, Make&& make) const {
        if (SharedText hit = find(record, generation, period))
            return hit;
        return store(record, generation, period,
                     std::make_shared<const std::string>(std::forward<Make>(make)()));
    }

  private:
    SharedText find(const void* record, uint64_t generation, int64_t period) const;
    SharedText store(const void* record, uint64_t generation, int64_t period,
                     SharedText text) const;

    mutable std::mutex mu_;
    mutable uint64_t generation_ = ~uint64_t{0};
    mutable int64_t period_ = -1;
    mutable std::unordered_map<const void*, SharedText> texts_;
};

// One value derived from the whole catalogue, such as a list order. `make` runs under this
// holder's lock (readers needing the value wait for it anyway) and must take no other lock.
template <class T>
class PerGeneration {
  public:
    template <class Make>
    std::shared_ptr<const T> get(uint64_t generation, Make&& make) const {
        std::lock_guard lock(mu_);
        if (!value_ || generation_ != generation) {
            value_ = std::make_shared<const T>(std::forward<Make>(make)());
            generation_ = generation;
        }
        return value_;
    }

  private:
    mutable std::mutex mu_;
    mutable uint64_t generation_ = ~uint64_t{0};
    mutable std::shared_ptr<const T> value_;
};

// The records of one catalogue map in key order, so a list page starts at its offset instead
// of stepping through the tree, plus the cache of their serialised texts. The record pointers
// stay valid as long as the caller holds the tenant lock: only writers change the map.
template <class Map>
class OrderedView {
  public:
    using Record = typename Map::mapped_type;
    using Order = std::vector<const Record*>;

    explicit OrderedView(const Map& map) : map_(map) {}

    std::shared_ptr<const Order> records(uint64_t generation) const {
        return order_.get(generation, [this] {
            Order order;
            order.reserve(map_.size());
            for (const auto& entry : map_)
                order.push_back(&entry.second);
            return order;
        });
    }

    TextCache texts;

  private:
    const Map& map_;
    PerGeneration<Order> order_;
};

}  // namespace shelvora::tenantsim
