#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/context.hpp"
#include "core/result.hpp"
#include "pager/list_page.hpp"

namespace shelvora::pager {

// One facet count of the publications index.
struct AggregationBucket {
    std::int64_t doc_count = 0;
    std::string name;
};

struct PublicationIndexMeta {
    // Dimension name -> its buckets.
    std::optional<std::map<std::string, std::vector<AggregationBucket>>> aggregations;
};

// The publications index answer. Records stay raw JSON like every record the client hands on.
struct PublicationIndex {
    std::optional<PublicationIndexMeta> meta;
    std::optional<std::vector<std::string>> records;
};

// Decodes an index body; failures read "decode publications index: <cause>".
core::Result<PublicationIndex> DecodePublicationIndex(std::string_view body);

// GET /publications with `query`, decoded as the index.
core::Result<PublicationIndex> PublicationsIndex(const core::Context& ctx, const Getter& get,
                                                 const Values& query);

}  // namespace shelvora::pager
