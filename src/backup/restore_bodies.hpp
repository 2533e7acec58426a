#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace shelvora::backup {

// Old publication id (in the snapshot) -> new id (given by the target account).
using idMap = std::map<std::int64_t, std::int64_t>;

// Create bodies made from stored records: decoded, stripped of what the target account
// assigns itself, filtered against the create request's schema and encoded again (sorted
// members, compact).

core::Result<std::string> MapAuthorityCreate(std::string_view raw);

struct publicationCreate {
    std::string body;
    // The parent's old id when the record names one; linked once every publication exists.
    std::optional<std::int64_t> parentOldID;
    // Relations whose entries carried nothing but the source account's id, sorted.
    std::vector<std::string> droppedRelations;
};
core::Result<publicationCreate> MapPublicationCreate(std::string_view raw);

core::Result<std::string> MapHardCopyCreate(std::string_view raw, std::int64_t newPublicationID);

struct collectionCreate {
    std::string body;
    // Members whose publication was not restored, in stored order.
    std::vector<std::string> droppedMembers;
};
core::Result<collectionCreate> MapCollectionCreate(std::string_view raw, const idMap& ids);

}  // namespace shelvora::backup
