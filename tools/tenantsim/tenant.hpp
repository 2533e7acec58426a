#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "tenantsim/catalogue.hpp"
#include "tenantsim/objects.hpp"
#include "tenantsim/read_cache.hpp"
#include "tenantsim/seed.hpp"

namespace shelvora::tenantsim {

// A stored answer to a keyed write, replayed when the same key arrives again.
struct StoredReply {
    std::string fingerprint;  // caller, method, path and body of the first request
    int status = 0;
    std::string body;
};

// The list orders and serialised texts that read requests reuse until the next write.
struct ReadViews {
    explicit ReadViews(const Catalogue& cat)
        : publications(cat.publications),
          authorities(cat.authorities),
          collections(cat.collections),
          hardCopies(cat.hardCopies),
          locations(cat.locations),
          users(cat.users) {}

    OrderedView<decltype(Catalogue::publications)> publications;
    OrderedView<decltype(Catalogue::authorities)> authorities;
    OrderedView<decltype(Catalogue::collections)> collections;
    OrderedView<decltype(Catalogue::hardCopies)> hardCopies;
    OrderedView<decltype(Catalogue::locations)> locations;
    OrderedView<decltype(Catalogue::users)> users;
    // The lower-cased words the free-text search looks in, per publication in the order of
    // `publications.records()`.
    PerGeneration<std::vector<std::string>> searchTexts;
};

struct TenantSettings {
    std::string origin;  // "http://127.0.0.1:PORT", used in download URLs
    std::chrono::seconds urlTtl{900};
    SeedSpec seed;
    std::string adminEmail;
    std::string adminPassword;
    std::size_t maxUploadBytes = 100u << 20;
};

// One tenant's whole state.
//
// Lock discipline: `mu` guards `cat`, `generation` and `replies`. Every read request holds it
// shared for its whole handling; every write request holds it exclusively from the idempotency
// check to the stored reply, so a write and its replay record cannot be torn apart. The
// ObjectStore, the request log and each cache in `views` have mutexes of their own; they are
// leaves: taken after `mu` or without it, and nothing is locked while holding them.
//
// `views` holds what reads derive from `cat` (list orders, serialised records), valid for one
// `generation`. Every write moves the generation on when it takes the lock and again when it
// is done, so a write never reads a view from before it and no read after it sees one. Since
// readers share one generation, a view built for it stays valid for all of them until the next
// write, which must wait for them to leave.
class Tenant {
  public:
    explicit Tenant(TenantSettings settings);

    const TenantSettings& settings() const { return settings_; }
    void setOrigin(std::string origin) { settings_.origin = std::move(origin); }
    // Restores the seeded state: records, uploads and replay records.
    void reset();

    // Download URLs are signed per period so that serialised records stay valid (and cacheable)
    // for a while; every URL handed out stays valid for at least the configured lifetime.
    int64_t currentUrlPeriod() const;
    std::string downloadUrl(const std::string& key, int64_t period) const;
    // Checks a download request; answers the refusal text or nothing when it is valid.
    std::optional<std::string> checkDownload(const std::string& key, std::string_view expires,
                                             std::string_view signature) const;

    // Called under the exclusive lock by every write so that the read views are rebuilt.
    void touch() { ++generation; }

    std::shared_mutex mu;
    Catalogue cat;
    ReadViews views{cat};
    uint64_t generation = 0;
    std::map<std::string, StoredReply> replies;
    std::deque<std::string> replyOrder;  // oldest first, to bound the replay records
    ObjectStore objects;

  private:
    TenantSettings settings_;
    int64_t urlStep() const;
};

}  // namespace shelvora::tenantsim
