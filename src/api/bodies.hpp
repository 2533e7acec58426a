/*
 * Describes small request bodies to the JSON codec, which walks the tuple from fields() to pair
 * each key with its member. Tuple order is the key order in the output, and a member missing from
 * the tuple is neither written nor read. Decode errors start their path with kName.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "api/wrappers.hpp"

namespace shelvora::api {

// Fixed bodies that commands build themselves.
struct MergeAuthorityJSONBody {
    static constexpr std::string_view kName = "MergeAuthorityJSONBody";
    // Required, so an unset id is still written, as an empty string.
    std::string target_authority_id{};

    static constexpr auto fields() {
        return std::tuple{
            Member("target_authority_id", &MergeAuthorityJSONBody::target_authority_id)};
    }
};

struct UpdateHardCopyLocationJSONBody {
    static constexpr std::string_view kName = "UpdateHardCopyLocationJSONBody";
    std::string name{};

    static constexpr auto fields() {
        return std::tuple{Member("name", &UpdateHardCopyLocationJSONBody::name)};
    }
};

struct MergeHardCopyLocationJSONBody {
    static constexpr std::string_view kName = "MergeHardCopyLocationJSONBody";
    std::string target_location_name{};

    static constexpr auto fields() {
        return std::tuple{
            Member("target_location_name", &MergeHardCopyLocationJSONBody::target_location_name)};
    }
};

// Without a borrower the body is the empty object.
struct BorrowHardCopyJSONBody {
    static constexpr std::string_view kName = "BorrowHardCopyJSONBody";
    // Only an unset value drops the key; 0 is written.
    std::optional<std::int64_t> borrower_id{};

    static constexpr auto fields() {
        return std::tuple{Member("borrower_id", &BorrowHardCopyJSONBody::borrower_id)};
    }
};

}  // namespace shelvora::api
