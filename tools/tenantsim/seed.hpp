#pragma once

#include <cstdint>
#include <string_view>

#include "core/result.hpp"

namespace shelvora::tenantsim {

class ObjectStore;
struct Catalogue;

// How many records of each kind to create at start and on reset.
struct SeedSpec {
    int publications = 60;
    int authorities = 40;
    int collections = 6;
    int hardCopies = 40;
    int users = 8;
    int tasks = 12;
    int assets = 12;
    int covers = 10;
    int assetBytes = 4096;
    uint64_t random = 1;  // the generator's seed: same value, same records
    // 1 adds files with the oddities a client must survive to the last publications (see
    // docs/tenantsim.md); needs at least 4 publications.
    int quirks = 0;
};

// "publications=500,users=3" (unnamed kinds keep their defaults) or "empty" (only the admin).
core::Result<SeedSpec> ParseSeedSpec(std::string_view text);

// Fills an empty catalogue; the admin user gets id 1 with the given e-mail and password.
void Seed(const SeedSpec& spec, std::string_view adminEmail, std::string_view adminPassword,
          Catalogue& cat, ObjectStore& objects);

}  // namespace shelvora::tenantsim
